// rescomp and listres as a build and a developer run them.
#include "ResourceTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace BPrivate;
using namespace Testing;

namespace {

// The word struct is needed because the function stat has the same name. On failure the caller
// gets a zeroed record.
struct stat
StatOf(const std::string& path)
{
	struct stat st = {};
	EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
	return st;
}

}


TEST(Rescomp, ReplacesTheExecutableWholeAndKeepsItsMode)
{
	TemporaryFolder folder;
	std::string executable = folder.Path("Varnock");
	// 0751 is unlikely to come about by default, so finding it afterwards means the mode was
	// carried over.
	WriteBytes(executable, ReadBytes(VARNOCK_UNRESOURCED_PATH), 0751);
	ino_t before = StatOf(executable).st_ino;

	CommandResult result = RunCommand({RESCOMP_PATH, VARNOCK_DEFINITION, executable});
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(result.out, "");
	EXPECT_EQ(result.err, "");
	struct stat st = StatOf(executable);
	// The mask drops the file type bits that st_mode also holds.
	EXPECT_EQ(st.st_mode & 07777, 0751u);
	// A new file took the old one's name: no reader saw a half-written one.
	EXPECT_NE(st.st_ino, before);
	// The executable being the sole entry shows that no temporary file stayed behind.
	EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Varnock"});
}


TEST(Rescomp, LeavesTheFileAloneWhenItFails)
{
	TemporaryFolder folder;
	const std::string definition = folder.Path("bad.rdef");
	const std::string text = "resource\n('MIM', 1) \"x\";\n";
	WriteBytes(definition, std::vector<uint8>(text.begin(), text.end()));
	const std::string elf = folder.Path("elf");
	WriteBytes(elf, ReadBytes(VARNOCK_UNRESOURCED_PATH), 0755);
	const std::string plain = folder.Path("plain");
	WriteBytes(plain, {'h', 'i', '\n'});
	const std::string broken = folder.Path("broken");
	std::vector<uint8> cut = ReadBytes(VARNOCK_UNRESOURCED_PATH);
	// Forty bytes keep the ELF identification but not the whole 64-byte header, so the file is
	// recognised as ELF and then reported as truncated. The plain file above fails one step
	// earlier.
	cut.resize(40);
	WriteBytes(broken, cut, 0755);

	// One failing call: the definition and target to pass, and the whole of the expected error
	// output.
	struct Row {
		std::string definition;
		std::string target;
		std::string error;
	};
	const Row rows[] = {
		{definition, elf, "rescomp: " + definition + ":2: expected a type of "
			"four characters such as 'MIMS', found 'MIM'\n"},
		{folder.Path("missing.rdef"), elf, "rescomp: "
			+ folder.Path("missing.rdef") + ": No such file or directory\n"},
		{VARNOCK_DEFINITION, plain, "rescomp: " + plain
			+ ": not an ELF executable\n"},
		{VARNOCK_DEFINITION, broken, "rescomp: " + broken
			+ ": ELF header at 0x0: truncated: 40 of 64 bytes\n"},
		{VARNOCK_DEFINITION, folder.Path("missing"), "rescomp: "
			+ folder.Path("missing") + ": No such file or directory\n"},
	};
	for (const Row& row : rows) {
		std::vector<std::string> entries = folder.Entries();
		// The missing target has no bytes to save, and ReadBytes would record a failure for it.
		// Its empty vector also skips the comparison at the end of the loop.
		std::vector<uint8> before = row.target == folder.Path("missing")
			? std::vector<uint8>() : ReadBytes(row.target);

		CommandResult result = RunCommand({RESCOMP_PATH, row.definition, row.target});
		EXPECT_EQ(result.status, 1) << row.error;
		EXPECT_EQ(result.err, row.error);
		// Catches both a leftover temporary file and a missing target that was created after all.
		EXPECT_EQ(folder.Entries(), entries) << row.error;
		if (!before.empty()) {
			EXPECT_EQ(ReadBytes(row.target), before) << row.error;
		}
	}
}


TEST(Rescomp, WritesAResourceFile)
{
	TemporaryFolder folder;
	std::string file = folder.Path("Varnock.rsrc");
	CommandResult result = RunCommand({RESCOMP_PATH, "-o", file, VARNOCK_DEFINITION});
	ASSERT_EQ(result.status, 0) << result.err;

	std::vector<uint8> bytes = ReadBytes(file);
	ASSERT_GE(bytes.size(), 4u);
	// The length is given because the zeros would otherwise end the string after "RS".
	EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4),
		std::string("RS\0\0", 4));
	std::vector<Resource> fromFile;
	std::vector<Resource> fromDaemon;
	std::string error;
	// The same reader takes the plain resource file and the executable, so what the two calls
	// return can be compared directly.
	ASSERT_EQ(ReadResources(bytes.data(), bytes.size(), fromFile, error), B_OK)
		<< error;
	bytes = ReadBytes(VARNOCK_PATH);
	ASSERT_EQ(ReadResources(bytes.data(), bytes.size(), fromDaemon, error),
		B_OK) << error;
	// Fatal, since the loop indexes both lists by the first one's size.
	ASSERT_EQ(fromFile.size(), fromDaemon.size());
	for (size_t i = 0; i < fromFile.size(); i++)
		EXPECT_EQ(fromFile[i].data, fromDaemon[i].data) << i;
}


TEST(Rescomp, SaysHowToCallIt)
{
	// No arguments, one too few, and an option it does not know. Wrong usage exits with 2, while a
	// failed run exits with 1.
	for (const std::vector<std::string>& arguments : {
			std::vector<std::string>{RESCOMP_PATH},
			std::vector<std::string>{RESCOMP_PATH, VARNOCK_DEFINITION},
			std::vector<std::string>{RESCOMP_PATH, "-x", "a", "b"}}) {
		CommandResult result = RunCommand(arguments);
		EXPECT_EQ(result.status, 2);
		// rfind from position 0 can match at the start and nowhere else, so this is a prefix test
		// and more usage text may follow.
		EXPECT_EQ(result.err.rfind("usage: rescomp DEFINITION.rdef "
			"EXECUTABLE\n", 0), 0u) << result.err;
	}
}


// The sizes count the terminating zero that the printed strings leave out:
// "application/x-vnd.Be-NETS" has 25 characters and 26 bytes. A blank line parts one file's list
// from the next, and a file without resources is no error.
TEST(Listres, ListsEachResourceWithItsValue)
{
	CommandResult result = RunCommand({LISTRES_PATH, VARNOCK_PATH, NET_SERVER_PATH,
		VARNOCK_UNRESOURCED_PATH});
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.out, std::string(VARNOCK_PATH) + ": 4 resources\n"
		"'MIMS' 1 \"BEOS:APP_SIG\" 34 bytes\n"
		"\t\"application/x-vnd.oltrane.Varnock\"\n"
		"'MIMS' 2 \"BEOS:TYPE\" 35 bytes\n"
		"\t\"application/x-vnd.Be-elfexecutable\"\n"
		"'APPV' 1 \"BEOS:APP_VERSION\" 680 bytes\n"
		"\tapplication: major 1, middle 0, minor 0, variety "
			"B_APPV_DEVELOPMENT, internal 0\n"
		"\t\tshort_info \"Recycles net_server when it dies.\"\n"
		"\t\tlong_info \"Runs in the background and polls net_server's "
			"memory usage to make certain it doesn't go beyond a threshold "
			"value; kills and restarts net_server when it gets beyond that "
			"value.\"\n"
		"\tsystem: major 0, middle 0, minor 0, variety B_APPV_DEVELOPMENT, "
			"internal 0\n"
		"\t\tshort_info \"\"\n"
		"\t\tlong_info \"\"\n"
		"'APPF' 1 \"BEOS:APP_FLAGS\" 4 bytes\n"
		"\tB_SINGLE_LAUNCH | B_BACKGROUND_APP\n"
		"\n" + NET_SERVER_PATH + ": 4 resources\n"
		"'MIMS' 1 \"BEOS:APP_SIG\" 26 bytes\n"
		"\t\"application/x-vnd.Be-NETS\"\n"
		"'MIMS' 2 \"BEOS:TYPE\" 35 bytes\n"
		"\t\"application/x-vnd.Be-elfexecutable\"\n"
		"'APPV' 1 \"BEOS:APP_VERSION\" 680 bytes\n"
		"\tapplication: major 1, middle 0, minor 0, variety "
			"B_APPV_DEVELOPMENT, internal 0\n"
		"\t\tshort_info \"Stand-in for the networking server.\"\n"
		"\t\tlong_info \"Holds a growing amount of memory and quits when "
			"asked, for trying Varnock on an emulated platform.\"\n"
		"\tsystem: major 0, middle 0, minor 0, variety B_APPV_DEVELOPMENT, "
			"internal 0\n"
		"\t\tshort_info \"\"\n"
		"\t\tlong_info \"\"\n"
		"'APPF' 1 \"BEOS:APP_FLAGS\" 4 bytes\n"
		"\tB_MULTIPLE_LAUNCH | B_BACKGROUND_APP\n"
		"\n" + VARNOCK_UNRESOURCED_PATH + ": no resources\n");
}


TEST(Listres, ShowsOddValuesForWhatTheyAre)
{
	TemporaryFolder folder;
	std::string file = folder.Path("odd.rsrc");
	std::vector<uint8> version(680, 0);
	// The top byte of a big-endian word: 9 << 24 is 150994944. It matches no named variety, so the
	// number itself is expected.
	version[12] = 9;
	// Fills the 64 bytes of short_info without a terminating zero. The listing must stop at the
	// field's end and not run on into long_info, which starts at byte 84 and stays empty.
	for (size_t i = 20; i < 84; i++)
		version[i] = 'x';
	// Each row bends one rule. In the first, 0xe9 is printed as octal \351, with three digits so
	// that the '7' after it is not taken for part of the number. The flags of "all" read as 0x1ff
	// in big-endian order: the low four bits have names and 0x1f0 is left over. The last type is
	// not printable, so it appears in hexadecimal, with a negative id and no value line.
	WriteBytes(file, ResourceFile({
		{'MIMS', 1, "", {'a', '"', '\n', 0x01, 0xe9, '7', 0}},
		{'MIMS', 2, "unterminated", {'a', 'b'}},
		{'APPF', 1, "all", {0, 0, 0x01, 0xff}},
		{'APPF', 2, "short", {4, 0}},
		{'APPV', 1, "", version},
		{'APPV', 2, "", {1, 2, 3}},
		{0x01020304, -5, "binary", {1, 2, 3}},
	}, kBigEndian));

	CommandResult result = RunCommand({LISTRES_PATH, file});
	EXPECT_EQ(result.status, 0);
	// A value that does not fit its type is replaced by a note in parentheses, and the listing
	// goes on to the next resource.
	EXPECT_EQ(result.out, file + ": 7 resources\n"
		"'MIMS' 1 (no name) 7 bytes\n"
		"\t\"a\\\"\\n\\001\\3517\"\n"
		"'MIMS' 2 \"unterminated\" 2 bytes\n"
		"\t(not a zero-terminated string)\n"
		"'APPF' 1 \"all\" 4 bytes\n"
		"\tB_MULTIPLE_LAUNCH | B_EXCLUSIVE_LAUNCH | B_BACKGROUND_APP | "
			"B_ARGV_ONLY | 0x1f0\n"
		"'APPF' 2 \"short\" 2 bytes\n"
		"\t(not one 32-bit value)\n"
		"'APPV' 1 (no name) 680 bytes\n"
		"\tapplication: major 0, middle 0, minor 0, variety 150994944, "
			"internal 0\n"
		"\t\tshort_info \"" + std::string(64, 'x') + "\"\n"
		"\t\tlong_info \"\"\n"
		"\tsystem: major 0, middle 0, minor 0, variety B_APPV_DEVELOPMENT, "
			"internal 0\n"
		"\t\tshort_info \"\"\n"
		"\t\tlong_info \"\"\n"
		"'APPV' 2 (no name) 3 bytes\n"
		"\t(not a 680-byte version record)\n"
		"0x01020304 -5 \"binary\" 3 bytes\n");
}


TEST(Listres, FailsWithTheReadersErrorOnAMalformedFile)
{
	TemporaryFolder folder;
	std::string file = folder.Path("bad.rsrc");
	std::vector<uint8> bytes = ResourceFile(SampleResources());
	// Byte 4 is the first one after the file magic. In little-endian order it is the low byte of
	// the header's first word, so 0x444f1000 becomes 0x444f1001.
	bytes[4] ^= 1;
	WriteBytes(file, bytes);

	// The good file stands between two bad ones to show that an error does not end the run, though
	// the exit status still becomes 1.
	CommandResult result = RunCommand({LISTRES_PATH, file, VARNOCK_UNRESOURCED_PATH,
		folder.Path("missing")});
	EXPECT_EQ(result.status, 1);
	// No blank line comes first, because the malformed file printed nothing to standard output.
	EXPECT_EQ(result.out, std::string(VARNOCK_UNRESOURCED_PATH)
		+ ": no resources\n");
	EXPECT_EQ(result.err, "listres: " + file + ": resources header at 0x4: "
		"bad magic 0x444f1001 (expected 0x444f1000)\n"
		"listres: " + folder.Path("missing") + ": No such file or directory\n");

	result = RunCommand({LISTRES_PATH});
	EXPECT_EQ(result.status, 2);
	EXPECT_EQ(result.err, "usage: listres FILE...\n"
		"  lists the resources of executables and resource files\n");
}
