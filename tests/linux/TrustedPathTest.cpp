// Which paths the platform believes: resolved through no link, and only
// when everything on the way belongs to root or one other user and nobody
// else may write it.
#include "BootVolumeTest.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/host/TrustedPath.h"
#include "linux/host/UserDatabase.h"

using namespace BPrivate;

namespace {

// Spelled out again as decimals in the expected messages ("uid 65534", "uid 65533"), so a change
// here has to be made there too. The ids need no account, as chown takes plain numbers.
const uid_t kNobody = 65534;
const uid_t kSomeoneElse = 65533;


// Besides root, this test's user and nobody: alice, whose primary group
// is "shared", and who is listed in "staff"; "listed" lists nobody and
// root alone; "lonely" has no member, and gid 4500 no entry.
const gid_t kShared = 4100;
const gid_t kStaff = 4200;
const gid_t kListed = 4300;
const gid_t kLonely = 4400;
const gid_t kNoEntry = 4500;


class TrustedPathTest : public BootVolumeTest {
protected:
	// The users and groups are those of the test's own files.
	void SetUp() override
	{
		BootVolumeTest::SetUp();
		std::string me = std::to_string(geteuid()) + ":"
			+ std::to_string(getegid());
		Write("db/passwd", "root:x:0:0::/root:/bin/sh\n"
			"me:x:" + me + "::/:/bin/sh\n"
			"nobody:x:65534:65534::/:/bin/sh\n"
			"alice:x:4001:4100::/:/bin/sh\n");
		Write("db/group", "root:x:0:\n"
			"nogroup:x:65534:\n"
			"shared:x:4100:\n"
			"staff:x:4200:me,alice\n"
			"listed:x:4300:root,nobody\n"
			"lonely:x:4400:\n");
		UseUserDatabase(Path("db/passwd"), Path("db/group"));
	}

	void TearDown() override
	{
		UseUserDatabase("", "");
		BootVolumeTest::TearDown();
	}

	// A folder of this test's own, with the mode and owner given.
	std::string Folder(const std::string& inside, mode_t mode,
		uid_t owner = geteuid())
	{
		std::string path = Path(inside);
		Run({"mkdir", "-p", path});
		EXPECT_EQ(chmod(path.c_str(), mode), 0);
		EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
		return path;
	}

	std::string File(const std::string& inside, mode_t mode = 0644,
		uid_t owner = geteuid())
	{
		Write(inside, "text\n", mode);
		EXPECT_EQ(chown(Path(inside).c_str(), owner,
			static_cast<gid_t>(-1)), 0);
		return Path(inside);
	}
};


TEST_F(TrustedPathTest, BelievesOnlyWhatNobodyElseMayChangeOnTheWay)
{
	struct Row {
		const char* name;
		bool needsRoot;
		// Makes what the row looks at; returns the path and, in `at`, the
		// place at fault ("" for the path itself).
		std::function<std::string(std::string& at)> make;
		std::string fault;  // empty: trusted for this process's user
	};
	const std::vector<Row> rows = {
		{"plain file", false, [&](std::string&) {
			return File("a/file"); }, ""},
		{"link at the end", false, [&](std::string&) {
			File("b/real");
			EXPECT_EQ(symlink("real", Path("b/file").c_str()), 0);
			return Path("b/file"); }, "is a symbolic link"},
		{"link on the way", false, [&](std::string& at) {
			File("c/real/file");
			EXPECT_EQ(symlink("real", Path("c/link").c_str()), 0);
			at = Path("c/link");
			return Path("c/link/file"); }, "is a symbolic link"},
		{"folder writable by others", false, [&](std::string& at) {
			at = Folder("d", 0777);
			return File("d/file"); },
			"is writable by others without the sticky bit (mode 0777)"},
		// Its group is this user's, which nobody else is in.
		{"folder writable by its group", false, [&](std::string&) {
			Folder("e", 0775);
			return File("e/file"); }, ""},
		{"sticky folder, own file", false, [&](std::string&) {
			Folder("f", 01777);
			return File("f/file"); }, ""},
		{"file writable by others", false, [&](std::string&) {
			return File("g/file", 0664); },
			"is writable by group or others (mode 0664)"},
		{"no plain file", false, [&](std::string&) {
			Folder("h", 0755);
			EXPECT_EQ(mkfifo(Path("h/file").c_str(), 0644), 0);
			return Path("h/file"); }, "is not a plain file"},
		{"a way through ..", false, [&](std::string&) {
			File("l/file");
			Folder("l/sub", 0755);
			return Path("l/sub/../file"); },
			"goes through \"..\" or cannot be made absolute"},
		{"hard link in a sticky folder", false, [&](std::string&) {
			Folder("m", 01777);
			File("m/real");
			EXPECT_EQ(link(Path("m/real").c_str(), Path("m/file").c_str()), 0);
			return Path("m/file"); },
			"is a hard link in a folder others may write"},
		{"hard link elsewhere", false, [&](std::string&) {
			File("n/real");
			EXPECT_EQ(link(Path("n/real").c_str(), Path("n/file").c_str()), 0);
			return Path("n/file"); }, ""},
		{"a file of /proc", false, [&](std::string& at) {
			at = "/proc";
			return "/proc/" + std::to_string(getpid()) + "/status"; },
			"lies on a pseudo file system (proc)"},
		{"folder of another user", true, [&](std::string& at) {
			at = Folder("i", 0755, kNobody);
			return File("i/file"); },
			"belongs to another user (uid 65534)"},
		{"sticky folder, another user's file", true, [&](std::string&) {
			Folder("j", 01777);
			return File("j/file", 0644, kNobody); },
			"belongs to another user (uid 65534)"},
		{"two other users", true, [&](std::string&) {
			Folder("k", 0755, kNobody);
			return File("k/file", 0644, kSomeoneElse); },
			"belongs to another user (uid 65533) than " + Path("k")
				+ " (uid 65534)"},
	};
	for (const Row& row : rows) {
		if (row.needsRoot && geteuid() != 0)
			continue;
		std::string at;
		std::string path = row.make(at);
		TrustedPath trusted = TrustedPath::Open(path, TrustedPath::kPlainFile);
		std::string expected;
		if (!row.fault.empty()) {
			expected = at.empty() ? "the file " + path + " " + row.fault
				: "the file " + path + " lies in " + at + ", which "
					+ row.fault;
		}
		EXPECT_EQ(trusted.Describe("the file", geteuid()), expected)
			<< row.name;
		EXPECT_EQ(trusted.IsTrustedFor(geteuid()), row.fault.empty())
			<< row.name;
		EXPECT_EQ(trusted.descriptor.IsValid(), trusted.IsTrusted())
			<< row.name;
	}
}


TEST_F(TrustedPathTest, AnotherUsersPathIsTrustedForThatUserAlone)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to make files of another user";
	Folder("shared", 01777);
	Folder("shared/service", 0755, kNobody);
	std::string path = File("shared/service/service.pid", 0644, kNobody);

	TrustedPath trusted = TrustedPath::Open(path, TrustedPath::kPlainFile);
	EXPECT_TRUE(trusted.IsTrusted());
	EXPECT_TRUE(trusted.IsTrustedFor(kNobody));
	// Root gets no exception: what uid 65534 could change is not believed for uid 0.
	EXPECT_FALSE(trusted.IsTrustedFor(0));
	EXPECT_FALSE(trusted.IsTrustedFor(kSomeoneElse));
	EXPECT_EQ(trusted.Describe("the pid file", 0), "the pid file " + path
		+ " lies in " + Path("shared/service") + ", which belongs to another "
		"user (uid 65534)");
	EXPECT_EQ(trusted.Describe("the pid file", kNobody), "");
}


// The folders that services make for their pid files, as their own user:
// set-group-id or not, and writable by a group that nobody else is in, as
// distributions make them, or not.
TEST_F(TrustedPathTest, ServiceFolderIsTrustedForItsUser)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to make files of another user";
	const std::string others = "is writable by its group ";
	const struct {
		const char* name;
		mode_t mode;
		gid_t group;
		std::string fault;  // empty: trusted for nobody
	} kFolders[] = {
		{"0755", 0755, 65534, ""},
		{"2755", 02755, 65534, ""},
		{"its own group", 0775, 65534, ""},
		{"its own group, set-group-id", 02775, 65534, ""},
		{"root's group", 0775, 0, ""},
		{"a group without members", 0775, kLonely, ""},
		{"a group without an entry", 0775, kNoEntry, ""},
		{"a group that lists only it and root", 02775, kListed, ""},
		{"another user's primary group", 02775, kShared, others + "shared "
			"without the sticky bit (mode 2775), which has other members than "
			"nobody: alice"},
		{"a group that lists others", 0775, kStaff, others + "staff without "
			"the sticky bit (mode 0775), which has other members than nobody: "
			"me, alice"},
		{"others may write", 0777, 65534, "is writable by others without "
			"the sticky bit (mode 0777)"},
		{"others but not the group may write", 0757, kStaff, "is writable by "
			"others without the sticky bit (mode 0757)"},
	};
	for (const auto& row : kFolders) {
		std::string folder = Folder(std::string("run-") + row.name, row.mode,
			kNobody);
		ASSERT_EQ(chown(folder.c_str(), kNobody, row.group), 0);
		// Set again, as a change of owner may clear the set-group-id bit.
		ASSERT_EQ(chmod(folder.c_str(), row.mode), 0);
		std::string path = File(std::string("run-") + row.name
			+ "/server.pid", 0644, kNobody);

		TrustedPath trusted = TrustedPath::Open(path, TrustedPath::kPlainFile);
		EXPECT_EQ(trusted.IsTrustedFor(kNobody), row.fault.empty())
			<< row.name;
		EXPECT_FALSE(trusted.IsTrustedFor(0)) << row.name;
		EXPECT_EQ(trusted.Describe("the pid file", kNobody), row.fault.empty()
			? "" : "the pid file " + path + " lies in " + folder + ", which "
				+ row.fault) << row.name;
	}
}


// Members that cannot be told are none that can be ruled out.
TEST_F(TrustedPathTest, GroupFolderIsRefusedWhenItsMembersCannotBeRead)
{
	std::string folder = Folder("run", 0775);
	std::string path = File("run/server.pid");
	struct Row {
		std::string users;
		std::string groups;
		std::string problem;
	};
	const Row rows[] = {
		{"/nonexistent/passwd", Path("db/group"),
			"the users in /nonexistent/passwd cannot be read"},
		{Path("db/passwd"), "/nonexistent/group",
			"the groups in /nonexistent/group cannot be read"},
	};
	for (const Row& row : rows) {
		UseUserDatabase(row.users, row.groups);
		TrustedPath trusted = TrustedPath::Open(path, TrustedPath::kPlainFile);
		EXPECT_FALSE(trusted.IsTrusted()) << row.problem;
		EXPECT_NE(trusted.Describe("the file").find(", which is writable by "
			"its group " + GroupName(getegid()) + " without the sticky bit "
			"(mode 0775), and " + row.problem + ": No such file or directory"),
			std::string::npos) << trusted.Describe("the file");
	}
}


TEST_F(TrustedPathTest, MissingIsNotAFault)
{
	// Missing at the end, missing already on the way, and missing inside a folder that exists.
	for (std::string inside : {"none", "none/file", "a/none"}) {
		Folder("a", 0755);
		TrustedPath trusted = TrustedPath::Open(Path(inside),
			TrustedPath::kPlainFile);
		EXPECT_TRUE(trusted.IsMissing()) << inside;
		EXPECT_FALSE(trusted.IsTrusted()) << inside;
		// An empty description alone does not mean trusted; IsMissing tells the two apart.
		EXPECT_EQ(trusted.Describe("the file"), "") << inside;
	}
}


TEST_F(TrustedPathTest, SingleDotsAndDoubleSlashesAreLeftOut)
{
	std::string path = File("a/file");
	TrustedPath trusted = TrustedPath::Open(fVolume + "//a/./file",
		TrustedPath::kPlainFile);
	EXPECT_TRUE(trusted.IsTrusted());
	EXPECT_EQ(trusted.path, path);
}


TEST_F(TrustedPathTest, MakesMissingFoldersWithTheModeMeant)
{
	// A bare mkdir under this umask would make 0700 of 0755 and 01700 of 01777, so the checks
	// below fail unless the modes are set regardless of it.
	umask(077);
	TrustedPath made = TrustedPath::Open(Path("x/y/z"), TrustedPath::kFolder,
		01777);
	// The umask belongs to the whole process, so it is set before the first ASSERT, which may
	// leave the test early.
	umask(022);
	ASSERT_TRUE(made.IsTrusted()) << made.Describe("the folder");
	struct stat st;
	ASSERT_EQ(stat(Path("x").c_str(), &st), 0);
	// The mode passed to Open is for the last folder; those made on the way get 0755.
	EXPECT_EQ(st.st_mode & 07777, 0755u);
	ASSERT_EQ(stat(Path("x/y/z").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 01777u);
	// The status held is that of the folder just made, not of a parent.
	EXPECT_EQ(made.status.st_ino, st.st_ino);
}


TEST_F(TrustedPathTest, MakesNothingInAnotherUsersFolder)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to make a folder of another user";
	Folder("theirs", 0755, kNobody);
	TrustedPath made = TrustedPath::Open(Path("theirs/made"),
		TrustedPath::kFolder, 0755);
	EXPECT_FALSE(made.IsTrusted());
	EXPECT_EQ(made.Describe("the folder"), "the folder " + Path("theirs/made")
		+ " lies in " + Path("theirs") + ", which belongs to another user "
		"(uid 65534)");
	// Root could have made the folder there, so the refusal has to come before anything is
	// created.
	EXPECT_NE(access(Path("theirs/made").c_str(), F_OK), 0);
}


TEST_F(TrustedPathTest, MakesNothingThroughALink)
{
	Folder("elsewhere", 0755);
	ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("link").c_str()), 0);
	TrustedPath made = TrustedPath::Open(Path("link/made"),
		TrustedPath::kFolder, 0755);
	EXPECT_FALSE(made.IsTrusted());
	EXPECT_EQ(made.Describe("the folder"), "the folder " + Path("link/made")
		+ " lies in " + Path("link") + ", which is a symbolic link");
	// Looks in the link's target, where a mkdir that followed the link would have left the folder.
	EXPECT_NE(access(Path("elsewhere/made").c_str(), F_OK), 0);
}

}


// A file on a FUSE mount is refused whoever it says owns it: its server
// says what it likes. The mount is a bindfs of a folder of the test's own,
// unmounted at the end.
TEST_F(TrustedPathTest, FileOnAFuseMountIsRefused)
{
	if (access("/dev/fuse", F_OK) != 0)
		GTEST_SKIP() << "/dev/fuse is missing";
	if (Run({"sh", "-c", "command -v bindfs >/dev/null"}) != 0)
		GTEST_SKIP() << "bindfs is not installed";
	Folder("source", 0755);
	File("source/file");
	std::string mounted = Folder("mounted", 0755);
	if (Run({"bindfs", "-o", "ro", Path("source"), mounted}) != 0)
		GTEST_SKIP() << "bindfs cannot mount here";
	std::string path = mounted + "/file";
	bool isTrusted;
	std::string said;
	{
		// What it holds open goes before the unmount.
		TrustedPath trusted = TrustedPath::Open(path,
			TrustedPath::kPlainFile);
		isTrusted = trusted.IsTrusted();
		said = trusted.Describe("the table", geteuid());
	}
	// Detached at once even where something still holds it open.
	EXPECT_EQ(Run({"umount", "--lazy", mounted}), 0);

	EXPECT_FALSE(isTrusted);
	EXPECT_EQ(said, "the table " + path + " lies in " + mounted + ", which "
		"lies on a file system whose server says who owns its files (fuse)");
}
