// The signature table: its lines, and whose file it may be.
#include <gtest/gtest.h>

#include "linux/SignatureTable.h"

using namespace BPrivate;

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
	table.Parse(text, "/vol/beos/etc/app_signatures");
	std::string errors = testing::internal::GetCapturedStderr();

	ASSERT_NE(table.SignatureFor("/boot/beos/system/servers/net_server"),
		nullptr);
	EXPECT_EQ(*table.SignatureFor("/boot/beos/system/servers/net_server"),
		"application/x-vnd.Be-NETS");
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
