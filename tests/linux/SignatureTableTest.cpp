// The signature table: its lines, and whose file it may be.
#include "BootVolume.h"

#include <sys/stat.h>
#include <unistd.h>

#include "linux/SignatureTable.h"

using namespace BPrivate;

TEST(SignatureTable, ReadsPairsAndNamesBadLines)
{
	const std::string text =
		"# comment\n"
		"\n"
		"application/x-vnd.Be-NETS /boot/beos/system/servers/net_server\n"
		"   application/x-vnd.spaced   /opt/my tools/bin   \n"
		"application/x-vnd.lonely\n"
		"application/x-vnd.relative bin/tool\n"
		"nosignature /bin/true\n"
		// The last line needs no line feed.
		"application/x-vnd.last /opt/last";
	SignatureTable table;
	table.Parse(text, "/vol/beos/etc/app_signatures");

	std::vector<std::pair<std::string, std::string>> entries;
	for (const SignatureTable::Entry& entry : table.Entries())
		entries.emplace_back(entry.signature, entry.executable);
	EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
		{"application/x-vnd.Be-NETS", "/boot/beos/system/servers/net_server"},
		{"application/x-vnd.spaced", "/opt/my tools/bin"},
		{"application/x-vnd.last", "/opt/last"}}));
	const std::string skipped = ": not a \"signature absolute-path\" pair; "
		"line skipped";
	EXPECT_EQ(table.Problems(), (std::vector<std::string>{
		"/vol/beos/etc/app_signatures:5" + skipped,
		"/vol/beos/etc/app_signatures:6" + skipped,
		"/vol/beos/etc/app_signatures:7" + skipped}));

	// Read again: the same, not more.
	table.Parse(text, "/vol/beos/etc/app_signatures");
	EXPECT_EQ(table.Problems().size(), 3u);
}


class SignatureTableFile : public BootVolumeTest {
};


TEST_F(SignatureTableFile, CountsOnlyWhenOnlyItsOwnerOrRootMayWriteIt)
{
	struct Row {
		uid_t owner;
		mode_t mode;
		const char* problem;  // null: the table counts
	};
	const Row rows[] = {
		{geteuid(), 0644, nullptr},
		{geteuid(), 0600, nullptr},
		{geteuid(), 0664, "is writable by group or others"},
		{geteuid(), 0646, "is writable by group or others"},
		{65534, 0644, "belongs to another user"},
	};
	for (const Row& row : rows) {
		if (row.owner != geteuid() && geteuid() != 0)
			continue;
		// A fresh folder each time: the table is read again when it moves.
		std::string inside = "etc" + std::to_string(row.mode) + "-"
			+ std::to_string(row.owner) + "/beos/etc/app_signatures";
		Write(inside, "application/x-vnd.test-tool /bin/true\n", row.mode);
		ASSERT_EQ(chown(Path(inside).c_str(), row.owner, -1), 0);
		setenv("BEOS_BOOT_VOLUME", Path(inside.substr(0, inside.find('/')))
			.c_str(), 1);

		testing::internal::CaptureStderr();
		bool counted = !SignatureTable::Current()->IsEmpty();
		// Said once however often the file changes (anyone may write to
		// one that is writable by others).
		for (int change = 0; change < 3; change++) {
			Write(inside, "application/x-vnd.test-tool /bin/true\n"
				+ std::string(change + 1, '#') + "\n", row.mode);
			ASSERT_EQ(chown(Path(inside).c_str(), row.owner, -1), 0);
			SignatureTable::Current();
		}
		std::string errors = testing::internal::GetCapturedStderr();

		EXPECT_EQ(counted, row.problem == nullptr) << inside;
		EXPECT_EQ(errors, row.problem == nullptr ? std::string()
			: "platform: the signature table " + SignatureTable::Path() + " "
				+ row.problem + "; it is ignored\n") << inside;
	}
}


TEST_F(SignatureTableFile, SaysBadLinesOncePerVersionOfTheFile)
{
	Write("beos/etc/app_signatures", "application/x-vnd.lonely\n");
	testing::internal::CaptureStderr();
	SignatureTable::Current();
	SignatureTable::Current();
	std::string once = testing::internal::GetCapturedStderr();
	Write("beos/etc/app_signatures", "# edited\napplication/x-vnd.lonely\n");
	testing::internal::CaptureStderr();
	SignatureTable::Current();
	SignatureTable::Current();
	std::string edited = testing::internal::GetCapturedStderr();

	const std::string skipped = ": not a \"signature absolute-path\" pair; "
		"line skipped\n";
	EXPECT_EQ(once, SignatureTable::Path() + ":1" + skipped);
	EXPECT_EQ(edited, SignatureTable::Path() + ":2" + skipped);
}
