// The port folder and the names of the ports in it.
#include "BootVolumeTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include "linux/host/UserDatabase.h"
#include "linux/ports/PortFolder.h"

using namespace BPrivate;

// Covers the text form of a port's name, then the folder that holds the ports. The name tests take
// PortFileName and ParsePortFileName as a pair and touch no files. The folder tests prepare or
// leave out var/run under the fixture's path, call OpenPortFolder, and check the descriptor, the
// problem text or the resulting mode.
TEST(PortFileName, RoundTripsAnySignature)
{
	for (const char* signature : {"application/x-vnd.Be-NETS",
			"application/x-vnd.a-b_c+d", "text/with space%and-dash"}) {
		std::string name = PortFileName({4321, 99887766, 0xfedcba9876543210,
			signature});
		EXPECT_EQ(name.find('/'), std::string::npos) << name;

		PortName parsed;
		ASSERT_TRUE(ParsePortFileName(name, parsed)) << name;
		EXPECT_EQ(parsed.team, 4321);
		EXPECT_EQ(parsed.startTime, 99887766u);
		EXPECT_EQ(parsed.nonce, 0xfedcba9876543210u);
		EXPECT_EQ(parsed.signature, signature);
	}
}


TEST(PortFileName, OtherNamesAreNotPorts)
{
	PortName parsed;
	// Among them, names of a real port's application in another spelling
	// (leading zeros, upper-case hex, an escape not needed): a name that is
	// not the one the port's owner would give is none.
	const std::string nonce = "-00000000000000ff-";
	// The full names break the overall form or the nonce, which must be 16 lower-case hex digits:
	// "ff" is too short, "fg" is not hex.
	for (std::string name : {".", "..", ".4321-77", "4321-77", "4321-1-a%2Fb",
			"4321-1-ff-a%2Fb", "4321-1-00000000000000fg-a",
			"4321-1-00000000000000FF-a"})
		EXPECT_FALSE(ParsePortFileName(name, parsed)) << name;
	// Here the nonce and signature are good and the front part is wrong: a team that is no number,
	// zero or too large, an empty start time, or a leading zero.
	for (const char* rest : {"x-1", "0-1", "4321-", "99999999999-1",
			"99999999999999999999999-1", "04321-1", "4321-01"})
		EXPECT_FALSE(ParsePortFileName(rest + nonce + "a%2Fb", parsed)) << rest;
	// Now only the signature is wrong: empty, a cut or non-hex escape, a bare slash, a lower-case
	// or needless escape, or an escaped NUL.
	for (const char* signature : {"", "a%2", "a%zz", "a/b", "a%2fb", "a%61",
			"a%00b", "%00"})
		EXPECT_FALSE(ParsePortFileName("4321-1" + nonce + signature, parsed))
			<< signature;
	// The same parts in good form do parse, which shows that the refusals above come from the part
	// altered and not from the shared nonce.
	EXPECT_TRUE(ParsePortFileName("4321-1" + nonce + "a%2Fb", parsed));
}


class PortFolderTest : public BootVolumeTest {
};


TEST_F(PortFolderTest, OnlyASafeFolderIsUsed)
{
	struct Row {
		uid_t owner;
		mode_t mode;
		std::string problem;  // empty: the folder is used
	};
	const std::vector<Row> rows = {
		{geteuid(), 01777, ""},
		{geteuid(), 0755, ""},
		{geteuid(), 0700, ""},
		{geteuid(), 0777, "is writable by others without the sticky bit "
			"(mode 0777)"},
		// Its group is this user's, which alice is in too.
		{geteuid(), 0775, "is writable by its group mine without the sticky "
			"bit (mode 0775), which has other members than "
			+ std::string(geteuid() == 0 ? "root" : "me") + ": alice"},
		{65534, 01777, "belongs to another user (uid 65534)"},
		{65534, 0755, "belongs to another user (uid 65534)"},
	};
	std::string ids = std::to_string(geteuid()) + ":"
		+ std::to_string(getegid());
	Write("db/passwd", "root:x:0:0::/root:/bin/sh\nme:x:" + ids
		+ "::/:/bin/sh\nalice:x:4001:" + std::to_string(getegid())
		+ "::/:/bin/sh\n");
	// The group lists no members of its own. Alice belongs to it only through the group id in her
	// passwd line, so the 0775 row passes only if primary groups are looked up too.
	Write("db/group", "mine:x:" + std::to_string(getegid()) + ":\n");
	UseUserDatabase(Path("db/passwd"), Path("db/group"));
	for (const Row& row : rows) {
		// Giving the folder to another user takes root, so those rows are left out for anyone
		// else.
		if (row.owner != geteuid() && geteuid() != 0)
			continue;
		// Made anew for each row, so that no owner or mode carries over. The mode is set by chmod
		// because mkdir's would be cut by the umask.
		Run({"rm", "-rf", Path("var/run")});
		Run({"mkdir", "-p", Path("var/run")});
		ASSERT_EQ(chmod(Path("var/run").c_str(), row.mode), 0);
		ASSERT_EQ(chown(Path("var/run").c_str(), row.owner,
			static_cast<gid_t>(-1)), 0);

		std::string problem;
		FileDescriptor folder = OpenPortFolder(true, problem);
		EXPECT_EQ(folder.IsValid(), row.problem.empty()) << row.mode;
		EXPECT_EQ(problem, row.problem.empty() ? std::string()
			: "the port folder " + PortFolderPath() + " " + row.problem);
	}
	UseUserDatabase("", "");
}


TEST_F(PortFolderTest, MissingFolderIsMadeStickyForEveryone)
{
	// Under this umask a plain mkdir with 01777 would give 01700, so the expected mode shows that
	// the umask does not decide it.
	umask(077);
	std::string problem;
	EXPECT_TRUE(OpenPortFolder(true, problem).IsValid()) << problem;
	umask(022);
	struct stat st;
	ASSERT_EQ(stat(Path("var/run").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 01777u);
	EXPECT_EQ(st.st_uid, geteuid());
}
