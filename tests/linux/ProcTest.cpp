// Parsing of /proc files, on text that shows the hard cases.
#include <gtest/gtest.h>

#include <OS.h>

#include "linux/Proc.h"

using namespace BPrivate;

TEST(ProcParse, StatWithSpacesAndParenthesesInTheName)
{
	ProcessStat stat;
	ASSERT_TRUE(ParseStat("4242 (my (odd) name ) S 17 4242 4242 0 -1 4194560 "
		"90 0 0 0 1 2 0 0 20 0 3 0 987654 1 2 3", stat));
	EXPECT_EQ(stat.state, 'S');
	EXPECT_EQ(stat.parent, 17);
	EXPECT_EQ(stat.threads, 3);
	EXPECT_EQ(stat.startTime, 987654u);
}


TEST(ProcParse, StatCutShortIsRejected)
{
	ProcessStat stat;
	EXPECT_FALSE(ParseStat("4242 (name) S 17 4242", stat));
	EXPECT_FALSE(ParseStat("", stat));
}


TEST(ProcParse, MappingsKeepAnyName)
{
	const char* smaps =
		"00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/my server\n"
		"Size:                328 kB\n"
		"Rss:                 200 kB\n"
		"Pss:                 100 kB\n"
		"VmFlags: rd ex mr mw me dw\n"
		"00652000-00653000 rw-p 00052000 08:02 173521      /tmp/lib (deleted)\n"
		"Rss:                   4 kB\n"
		"7f0000000000-7f1000000000 rw-p 00000000 00:00 0 \n"
		"Rss:             5242880 kB\n"
		"7ffc0000000-7ffc0021000 rw-p 00000000 00:00 0                  [stack]\n"
		"Rss:                  12 kB\n";
	std::vector<Mapping> mappings;
	ParseMappings(smaps, mappings);

	ASSERT_EQ(mappings.size(), 4u);
	EXPECT_EQ(mappings[0].path, "/usr/bin/my server");
	EXPECT_EQ(mappings[0].start, 0x400000u);
	EXPECT_EQ(mappings[0].end, 0x452000u);
	EXPECT_EQ(mappings[0].protection, uint32(B_READ_AREA | B_EXECUTE_AREA));
	EXPECT_EQ(mappings[0].inode, 173521u);
	EXPECT_EQ(mappings[0].residentBytes, 200u * 1024);
	EXPECT_EQ(mappings[1].path, "/tmp/lib (deleted)");
	EXPECT_EQ(mappings[1].protection, uint32(B_READ_AREA | B_WRITE_AREA));
	EXPECT_EQ(mappings[2].path, "");
	// 5 GiB: more than the area record's 32-bit field can hold.
	EXPECT_EQ(mappings[2].residentBytes, uint64(5) << 30);
	EXPECT_EQ(mappings[3].path, "[stack]");
}


TEST(ProcParse, MappingsCutShortKeepWhatIsComplete)
{
	// The process ended while its smaps file was read.
	std::vector<Mapping> mappings;
	ParseMappings("00400000-00452000 r-xp 00000000 08:02 1 /bin/x\n"
		"Rss:                 8 kB\n"
		"00652000-00653000 rw-p 00052000 08:02 1 /bi", mappings);
	ASSERT_EQ(mappings.size(), 2u);
	EXPECT_EQ(mappings[0].residentBytes, 8u * 1024);
	EXPECT_EQ(mappings[1].residentBytes, 0u);

	ParseMappings("00400000-0045", mappings);
	EXPECT_TRUE(mappings.empty());
}


TEST(ProcParse, IdsAreTheRealOnesAndTheEffectiveUser)
{
	ProcessIds ids;
	ASSERT_TRUE(ParseIds("Name:\tx\nUid:\t1000\t0\t0\t0\nGid:\t100\t0\t0\t0\n",
		ids));
	EXPECT_EQ(ids.uid, 1000u);
	EXPECT_EQ(ids.effectiveUid, 0u);
	EXPECT_EQ(ids.gid, 100u);
	EXPECT_FALSE(ParseIds("Name:\tx\n", ids));
	EXPECT_FALSE(ParseIds("Uid:\t1000\nGid:\t100\t0\t0\t0\n", ids));
}
