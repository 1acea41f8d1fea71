// Port file names and the signature table.
#include <gtest/gtest.h>

#include "linux/Registry.h"

using namespace BPrivate;

// Checks that a team, start time and signature survive the trip into a port file name and back,
// that malformed names are refused, and that the signature table keeps its good lines and reports
// each bad one once.
TEST(PortFileName, RoundTripsAnySignature)
{
	// The signatures hold '-', which also separates the name's fields, and '%', which starts an
	// escape: left as it is, "%an" would be as malformed as the "%zz" refused below.
	for (const char* signature : {"application/x-vnd.Be-NETS",
			"application/x-vnd.a-b_c+d", "text/with space%and-dash"}) {
		Application application;
		application.team = 4321;
		application.startTime = 99887766;
		application.signature = signature;
		std::string name = PortFileName(application);
		// A slash would split the name into a folder and a file.
		EXPECT_EQ(name.find('/'), std::string::npos) << name;

		Application parsed;
		ASSERT_TRUE(ParsePortFileName(name, parsed)) << name;
		EXPECT_EQ(parsed.team, 4321);
		EXPECT_EQ(parsed.startTime, 99887766u);
		EXPECT_EQ(parsed.signature, signature);
		EXPECT_TRUE(parsed.hasPort);
	}
}


TEST(PortFileName, OtherNamesAreNotPorts)
{
	Application parsed;
	// Among these are a zero team, an empty start time, a cut-off escape, a raw slash and a team
	// too large for a 32-bit pid.
	for (const char* name : {".", "..", ".4321-77", "4321-77", "x-1-a%2Fb",
			"0-1-a%2Fb", "4321--a", "4321-1-a%2", "4321-1-a%zz", "4321-1-a/b",
			"99999999999-1-a%2Fb"})
		EXPECT_FALSE(ParsePortFileName(name, parsed)) << name;
}


TEST(SignatureTable, ReadsPairsAndReportsBadLinesOnce)
{
	const std::string text =
		"# comment\n"
		"\n"
		"application/x-vnd.Be-NETS /boot/beos/system/servers/net_server\n"
		"   application/x-vnd.spaced   /opt/my tools/bin   \n"
		"application/x-vnd.lonely\n"
		"application/x-vnd.relative bin/tool\n"
		"nosignature /bin/true\n";
	SignatureTable table;
	testing::internal::CaptureStderr();
	table.Parse(text, "/vol/beos/etc/app_signatures");
	// The same text under the same path again: the capture spans both calls, yet each complaint is
	// expected once.
	table.Parse(text, "/vol/beos/etc/app_signatures");
	std::string errors = testing::internal::GetCapturedStderr();

	// Stops the test before a null result is dereferenced below.
	ASSERT_NE(table.SignatureFor("/boot/beos/system/servers/net_server"),
		nullptr);
	EXPECT_EQ(*table.SignatureFor("/boot/beos/system/servers/net_server"),
		"application/x-vnd.Be-NETS");
	// Blanks around the pair are dropped, those inside the path kept.
	ASSERT_NE(table.SignatureFor("/opt/my tools/bin"), nullptr);
	EXPECT_EQ(table.SignatureFor("bin/tool"), nullptr);
	EXPECT_EQ(errors,
		"/vol/beos/etc/app_signatures:5: not a \"signature absolute-path\" "
			"pair; line skipped\n"
		"/vol/beos/etc/app_signatures:6: not a \"signature absolute-path\" "
			"pair; line skipped\n"
		"/vol/beos/etc/app_signatures:7: not a \"signature absolute-path\" "
			"pair; line skipped\n");
}
