// Parsing of /proc files, on text that shows the hard cases.
#include <gtest/gtest.h>

#include <OS.h>

#include <sys/mman.h>
#include <unistd.h>

#include "linux/process/Proc.h"

using namespace BPrivate;

// Feeds fixed text to the /proc parsers and compares what they extract with values worked out by
// hand. Apart from ProcessName(), which returns its result, the parsers return whether the text
// was accepted and fill in a reference, so a test asserts success before it reads the fields. Only
// LineReader works on a descriptor, here that of an in-memory file.
TEST(ProcParse, StatWithSpacesAndParenthesesInTheName)
{
	StatLine stat;
	// Fields can be counted only from the last parenthesis on, as the name itself holds spaces.
	// From there S is field 3, the parent 17 field 4, the thread count 3 field 20 and the start
	// time 987654 field 22.
	ASSERT_TRUE(ParseStat("4242 (my (odd) name ) S 17 4242 4242 0 -1 4194560 "
		"90 0 0 0 1 2 0 0 20 0 3 0 987654 1 2 3", stat));
	EXPECT_EQ(stat.state, 'S');
	EXPECT_EQ(stat.parent, 17);
	EXPECT_EQ(stat.threads, 3);
	EXPECT_EQ(stat.startTime, 987654u);
}


TEST(ProcParse, StatCutShortIsRejected)
{
	StatLine stat;
	// Ends at field 5, before the thread count and the start time.
	EXPECT_FALSE(ParseStat("4242 (name) S 17 4242", stat));
	EXPECT_FALSE(ParseStat("", stat));
}


TEST(ProcParse, StatNameRunsToTheLastParenthesis)
{
	struct Case {
		const char* text;
		const char* name;
	} cases[] = {
		{"4242 (svc) S 1", "svc"},
		{"4242 (my (odd) name ) S 17", "my (odd) name "},
		{"4242 () S 1", ""},
	};
	for (const Case& test : cases) {
		std::string name;
		ASSERT_TRUE(ParseStatName(test.text, name)) << test.text;
		EXPECT_EQ(name, test.name) << test.text;
	}
	std::string name;
	// Both parentheses are there, but the last closing one comes before the opening one, so they
	// enclose no name.
	EXPECT_FALSE(ParseStatName("4242 ) S (", name));
	EXPECT_FALSE(ParseStatName("4242 S 1", name));
}


// The kernel keeps the first 15 bytes of the last part of the path a
// program was run by.
TEST(ProcParse, ProcessNameIsThePathsLastPartCutShort)
{
	// "a-server-of-155" is exactly 15 bytes and stays whole; the longer name after it loses
	// everything past its 15th byte.
	struct Case {
		const char* path;
		const char* name;
	} cases[] = {
		{"/usr/bin/svc", "svc"},
		{"svc", "svc"},
		{"/usr/sbin/a-server-of-155", "a-server-of-155"},
		{"/usr/sbin/a-server-of-a-long-name", "a-server-of-a-l"},
		{"/opt/my server/run it", "run it"},
	};
	for (const Case& test : cases)
		EXPECT_EQ(ProcessName(test.path), test.name) << test.path;
}


TEST(ProcParse, MappingLinesKeepAnyPath)
{
	struct Case {
		const char* line;
		uint64 start, end;
		// The fourth permission letter, p, adds no bit: "---p" gives 0.
		uint32 protection;
		// The device is two hexadecimal numbers, the major one in the upper 32 bits: fe:1a becomes
		// 0xfe << 32 | 0x1a. The inode is decimal.
		uint64 device, inode;
		const char* path;
	} cases[] = {
		{"00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/my server",
			0x400000, 0x452000, B_READ_AREA | B_EXECUTE_AREA,
			uint64(8) << 32 | 2, 173521, "/usr/bin/my server"},
		{"00652000-00653000 rw-p 00052000 fe:1a 9 /tmp/lib (deleted)",
			0x652000, 0x653000, B_READ_AREA | B_WRITE_AREA,
			uint64(0xfe) << 32 | 0x1a, 9, "/tmp/lib (deleted)"},
		// Anonymous memory: nothing, or only spaces, after the inode.
		{"7f0000000000-7f1000000000 rw-p 00000000 00:00 0 ",
			0x7f0000000000, 0x7f1000000000, B_READ_AREA | B_WRITE_AREA, 0, 0,
			""},
		{"7f0000000000-7f0000001000 ---p 00000000 00:00 0",
			0x7f0000000000, 0x7f0000001000, 0, 0, 0, ""},
		{"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0"
			"                  [vsyscall]",
			0xffffffffff600000, 0xffffffffff601000, B_EXECUTE_AREA, 0, 0,
			"[vsyscall]"},
	};
	for (const Case& test : cases) {
		Mapping mapping;
		ASSERT_TRUE(ParseMappingLine(test.line, mapping)) << test.line;
		EXPECT_EQ(mapping.start, test.start) << test.line;
		EXPECT_EQ(mapping.end, test.end) << test.line;
		EXPECT_EQ(mapping.protection, test.protection) << test.line;
		EXPECT_EQ(mapping.device, test.device) << test.line;
		EXPECT_EQ(mapping.inode, test.inode) << test.line;
		EXPECT_EQ(mapping.path, test.path) << test.line;
	}
}


TEST(ProcParse, OtherLinesAreNoMappings)
{
	// After the first few, each line spoils one field of a valid mapping: an end below the start,
	// three permission letters, a device without its colon, an inode with a letter behind it, a
	// digit that is not hexadecimal, an end too large for 64 bits.
	for (const char* line : {"", "Rss:                 200 kB",
			"VmFlags: rd ex mr mw me dw", "00400000-0045",
			"00400000-00452000 r-xp 00000000 08:02",
			"00452000-00400000 r-xp 00000000 08:02 1 /bin/x",
			"00400000-00452000 r-x 00000000 08:02 1 /bin/x",
			"00400000-00452000 r-xp 00000000 0802 1 /bin/x",
			"00400000-00452000 r-xp 00000000 08:02 1x /bin/x",
			"0040000g-00452000 r-xp 00000000 08:02 1 /bin/x",
			"00400000-100000000000000000 r-xp 00000000 08:02 1 /bin/x"}) {
		Mapping mapping;
		EXPECT_FALSE(ParseMappingLine(line, mapping)) << line;
	}
}


TEST(ProcParse, ResidentLines)
{
	uint64 bytes;
	ASSERT_TRUE(ParseResidentLine("Rss:                 200 kB", bytes));
	EXPECT_EQ(bytes, 200u * 1024);
	// 5 GiB: more than the area record's 32-bit field can hold.
	ASSERT_TRUE(ParseResidentLine("Rss: 5242880 kB", bytes));
	EXPECT_EQ(bytes, uint64(5) << 30);
	// The last count is 2^54, which times 1024 is 2^64: unchecked, it would wrap to 0 bytes.
	for (const char* line : {"Rss:", "Rss:   12", "Rss: 12 MB", "Pss: 4 kB",
			"Rss: -4 kB", "Rss: 18014398509481984 kB"})
		EXPECT_FALSE(ParseResidentLine(line, bytes)) << line;
}


TEST(ProcParse, ProportionalLines)
{
	uint64 bytes;
	ASSERT_TRUE(ParseProportionalLine("Pss:                  52 kB", bytes));
	EXPECT_EQ(bytes, 52u * 1024);
	// Its neighbours in smaps, which start alike, are other counts.
	for (const char* line : {"Rss: 4 kB", "Pss_Dirty: 4 kB", "Pss_Anon: 4 kB",
			"SwapPss: 4 kB", "Pss: 12 MB", "Pss:"})
		EXPECT_FALSE(ParseProportionalLine(line, bytes)) << line;
}


TEST(ProcRead, LinesComeWholeAcrossPieces)
{
	// Lines of many lengths across the reader's pieces, the last one
	// without its line feed: each comes as written, but for those longer
	// than a piece, which come cut to it.
	const size_t kPiece = LineReader::kPieceSize;
	std::vector<std::string> lines;
	std::string text;
	for (size_t length : {size_t(0), size_t(1), size_t(80), kPiece - 1, kPiece,
			kPiece + 1, size_t(0), 3 * kPiece + 5, size_t(7), kPiece - 500,
			kPiece - 500, kPiece - 500, size_t(3)}) {
		// Each line has its own letter, so that even neighbours of equal length, such as the three
		// of kPiece - 500, can't be mistaken for one another.
		lines.push_back(std::string(length,
			static_cast<char>('a' + lines.size())));
		text += lines.back() + "\n";
	}
	text += "last";
	lines.push_back("last");
	int file = memfd_create("lines", 0);
	ASSERT_GE(file, 0);
	ASSERT_EQ(write(file, text.data(), text.size()),
		static_cast<ssize_t>(text.size()));
	// Writing left the offset at the end, where a read would find nothing.
	ASSERT_EQ(lseek(file, 0, SEEK_SET), 0);

	LineReader reader(file);
	std::string_view line;
	size_t next = 0;
	while (reader.Next(line)) {
		// A reader that handed out the rest of an overlong line as a further line would run past
		// the list or shift every later comparison.
		ASSERT_LT(next, lines.size());
		EXPECT_EQ(line, lines[next].substr(0, kPiece)) << next;
		next++;
	}
	// Next() returning false ends the loop whatever the cause; this and the count tell a complete
	// read from one that stopped early.
	EXPECT_FALSE(reader.Failed());
	EXPECT_EQ(next, lines.size());
	close(file);
}


TEST(ProcParse, IdsAreTheRealOnesAndTheEffectiveUser)
{
	UserIds ids;
	ASSERT_TRUE(ParseIds("Name:\tx\nUid:\t1000\t0\t0\t0\nGid:\t100\t0\t0\t0\n",
		ids));
	EXPECT_EQ(ids.uid, 1000u);
	EXPECT_EQ(ids.effectiveUid, 0u);
	EXPECT_EQ(ids.gid, 100u);
	// The columns are real, effective, saved and file system id. The 7 stands between two 999s, so
	// a read one column off shows.
	ASSERT_TRUE(ParseIds("Uid:\t0\t999\t7\t999\nGid:\t0\t0\t0\t0\n", ids));
	EXPECT_EQ(ids.savedUid, 7u);
	EXPECT_FALSE(ParseIds("Name:\tx\n", ids));
	EXPECT_FALSE(ParseIds("Uid:\t1000\nGid:\t100\t0\t0\t0\n", ids));
}
