// The signature table: its lines, and whose file it may be.
#include "BootVolume.h"

#include <sys/stat.h>
#include <unistd.h>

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


TEST(SignatureTable, ForgetsBadLinesOnceTheyAreGone)
{
	// Only what the latest reading holds is remembered: a table that keeps
	// changing must not make the process grow.
	struct Reading {
		const char* text;
		int reported;  // the line reported, 0 for none
	};
	const Reading readings[] = {
		{"bad\n", 1},
		{"bad\n", 0},
		{"application/x-vnd.test-tool /bin/true\n", 0},
		{"bad\n", 1},
		{"\nbad\n", 2},
	};
	SignatureTable table;
	for (const Reading& reading : readings) {
		testing::internal::CaptureStderr();
		table.Parse(reading.text, "table");
		EXPECT_EQ(testing::internal::GetCapturedStderr(), reading.reported == 0
			? std::string() : "table:" + std::to_string(reading.reported)
				+ ": not a \"signature absolute-path\" pair; line skipped\n")
			<< reading.text;
	}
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
