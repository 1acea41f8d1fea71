// Reading resources: a well-formed file, what the reader tolerates, and
// one fault at a time, each with its own message and place.
#include "ResourceTesting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <stdio.h>
#include <unistd.h>

#include "Attach.h"
#include "ResourceWriter.h"
#include "linux/resources/ElfExtent.h"
#include "linux/support/FileDescriptor.h"

using namespace BPrivate;
using namespace Testing;

namespace {

// Edits a file's bytes in place; it may also make the file shorter or longer.
typedef std::function<void(std::vector<uint8>&)> Change;

// The sample's layout in its resource file (file offsets): the header at
// 0x4, the index section at 0x48 with entries at 0xcc, 0xd8 and 0xe4, the
// unknown section at 0x648, data at 0x7b0, 0x7c7 and 0x7cb, and the info
// table at 0x7ee (100 bytes): 'MIMS' with the infos of resources 0 (name at
// 0x7fc) and 2 (at 0x809), a separator at 0x81d, 'APPF' at 0x825 with the
// info of resource 1 (at 0x829), a separator at 0x842, the end at 0x84a.
const size_t kTable = 0x7ee;
// The word in the index section that holds the info table's size, 100 in the sample. The word
// before it, at 0xc0, holds the table's offset.
const size_t kTableSizeWord = 0xc4;
// The table closes the file: 0x7ee + 100 = 0x852.
const size_t kSampleEnd = 0x852;


// Writes in little-endian order whatever the file uses, so the files changed through it must be
// little-endian.
void
SetWord(std::vector<uint8>& bytes, size_t offset, uint32 value)
{
	Write32(bytes.data() + offset, value, kLittleEndian);
}


// The values are captured by copy, so the change can be kept in a table of rows and applied later.
// A negative number is passed as its unsigned bits, 0xffffffff for -1.
Change
Word(size_t offset, uint32 value)
{
	return [=](std::vector<uint8>& bytes) { SetWord(bytes, offset, value); };
}


Change
Byte(size_t offset, uint8 value)
{
	return [=](std::vector<uint8>& bytes) { bytes[offset] = value; };
}


Change
CutTo(size_t size)
{
	return [=](std::vector<uint8>& bytes) { bytes.resize(size); };
}


// After a tolerated change to the table, its check sum still holds.
Change
WithCheckSum(Change change)
{
	// The change comes first because the sum must cover its result. The table's last 8 bytes are
	// the end record, the sum and a zero word, and are not summed themselves: for a table of 100
	// bytes, 92 are summed and the result goes to 0x84a.
	return [=](std::vector<uint8>& bytes) {
		change(bytes);
		uint32 size = Read32(bytes.data() + kTableSizeWord, kLittleEndian);
		SetWord(bytes, kTable + size - 8,
			CheckSum(bytes.data() + kTable, size - 8));
	};
}


// Same form as the numbers in the reader's messages: lower case, without leading zeros. 24
// characters hold 0x, 16 digits and the closing zero.
std::string
Hex(uint64 value)
{
	char text[24];
	snprintf(text, sizeof(text), "0x%llx", (unsigned long long)value);
	return text;
}


// Order counts as well as content. The sizes are asserted first so that the loop stays inside both
// lists; that assertion ends only this function, and the calling test goes on.
void
ExpectResources(const std::vector<Resource>& actual,
	const std::vector<Resource>& expected, const std::string& context)
{
	ASSERT_EQ(actual.size(), expected.size()) << context;
	for (size_t i = 0; i < expected.size(); i++) {
		EXPECT_EQ(actual[i].type, expected[i].type) << context << " " << i;
		EXPECT_EQ(actual[i].id, expected[i].id) << context << " " << i;
		EXPECT_EQ(actual[i].name, expected[i].name) << context << " " << i;
		EXPECT_EQ(actual[i].data, expected[i].data) << context << " " << i;
	}
}


// Follows the steps of an attachment: find where the ELF data ends, write the sample in the
// executable's own byte order, then join the two at the place the extent names.
std::vector<uint8>
ElfWithSample(const ElfShape& shape = ElfShape())
{
	std::vector<uint8> elf = MakeElf(shape);
	ElfExtent extent;
	std::string error;
	EXPECT_EQ(FindElfExtent(elf.data(), elf.size(), extent, error), B_OK)
		<< error;
	std::vector<uint8> resources;
	EXPECT_EQ(WriteResources(SampleResources(), shape.order, resources, error),
		B_OK);
	std::vector<uint8> result;
	EXPECT_EQ(AttachResources(elf, extent, resources, result, error), B_OK);
	return result;
}

}


TEST(ResourceReader, ReadsWhatTheWriterWroteInEitherByteOrder)
{
	// The additions cover a negative id, an empty name, empty data, and a 'MIMS' resource that
	// stands apart from the first two. The info table groups infos by type, so getting the
	// original order back shows that the reader goes by index and not by the table's order.
	std::vector<Resource> resources = SampleResources();
	resources.push_back({'DATA', -7, "", {}});
	resources.push_back({'MIMS', 3, "x", {0, 1, 2}});
	for (ByteOrder order : {kLittleEndian, kBigEndian}) {
		std::vector<uint8> file = ResourceFile(resources, order);
		std::vector<Resource> read;
		std::string error;
		ByteOrder readOrder;
		ASSERT_EQ(ReadResources(file.data(), file.size(), read, error,
			&readOrder), B_OK) << error;
		// The order is not told to the reader; it has to recognise it from the file and report it.
		EXPECT_EQ(readOrder, order);
		ExpectResources(read, resources, order == kBigEndian ? "big" : "little");
	}
}


TEST(ResourceReader, FindsOneByTypeAndId)
{
	std::vector<Resource> resources = SampleResources();
	ASSERT_NE(FindResource(resources, 'MIMS', 2), nullptr);
	EXPECT_EQ(FindResource(resources, 'MIMS', 2)->name, "BEOS:TYPE");
	EXPECT_EQ(FindResource(resources, 'APPF', 1)->name, "BEOS:APP_FLAGS");
	// Type and id must match together: 'APPF' exists and so does an id 2, but only under 'MIMS'.
	EXPECT_EQ(FindResource(resources, 'APPF', 2), nullptr);
	EXPECT_EQ(FindResource(resources, 'MIMF', 1), nullptr);
}


TEST(ResourceReader, ToleratesWhatThePlatformsToolsWrite)
{
	std::vector<Resource> all = SampleResources();
	// Three rows spoil the index in the info of resource 2, the last one. That resource is then
	// left out without an error, and the first two remain.
	std::vector<Resource> firstTwo(all.begin(), all.begin() + 2);
	struct Row {
		const char* deviation;
		Change change;
		std::vector<Resource> expected;
	};
	// An info is 10 bytes before its name: id, index, then a 16-bit name size, so the index is at
	// 0x809 + 4. The rows that change it mend the check sum, as otherwise the sum would be the
	// fault found. The header's count does not decide how many resources are read: 0, 1 and 50 all
	// give three.
	const Row rows[] = {
		{"other last bytes of the file magic",
			[](std::vector<uint8>& b) { b[2] = 'x'; b[3] = 0x7f; }, all},
		{"a count too small", Word(0x8, 1), all},
		{"a count of zero", Word(0x8, 0), all},
		{"a count too large", Word(0x8, 50), all},
		{"an info naming an index out of range",
			WithCheckSum(Word(0x809 + 4, 7)), firstTwo},
		{"an info naming a negative index",
			WithCheckSum(Word(0x809 + 4, 0xffffffff)), firstTwo},
		{"a second info for one index", WithCheckSum(Word(0x809 + 4, 0)),
			firstTwo},
		{"an index entry without an info",
			[](std::vector<uint8>& b) {
				// Entry 3 is the first unused one: 0xcc + 3 * 12 = 0xf0. Here it is all zeros
				// instead of the usual fill pattern, and with no info that names it, it is passed
				// over.
				SetWord(b, 0xf0, 0);
				SetWord(b, 0xf4, 0);
				SetWord(b, 0xf8, 0);
			}, all},
		{"a table without its end record",
			[](std::vector<uint8>& b) {
				// 100 bytes less the end record of 8. The file is cut by the same 8 bytes, and
				// with no end record there is no sum to check.
				SetWord(b, kTableSizeWord, 92);
				b.resize(kSampleEnd - 8);
			}, all},
	};
	for (const Row& row : rows) {
		std::vector<uint8> file = ResourceFile(all);
		// The offsets in the rows hold only for this exact layout; if the writer or the sample
		// changes, this stops the test before wrong bytes are edited.
		ASSERT_EQ(file.size(), kSampleEnd);
		row.change(file);
		std::vector<Resource> read;
		std::string error;
		EXPECT_EQ(ReadResources(file.data(), file.size(), read, error), B_OK)
			<< row.deviation << ": " << error;
		ExpectResources(read, row.expected, row.deviation);
	}
}


// Each entry read costs memory, and an index section may claim hundreds
// of millions of them: past kMaxResources the file is refused.
TEST(ResourceReader, ReadsNoMoreResourcesThanItsBound)
{
	// Both sides of the limit: 4096 resources are read, 4097 are refused.
	for (size_t count : {kMaxResources, kMaxResources + 1}) {
		std::vector<Resource> many;
		// Each gets an id of its own, so no two are the same resource, and one byte of data keeps
		// the file small.
		for (size_t i = 0; i < count; i++)
			many.push_back({'DATA', static_cast<int32>(i), "", {1}});
		std::vector<uint8> file = ResourceFile(many);
		std::vector<Resource> read;
		std::string error;
		status_t status = ReadResources(file.data(), file.size(), read, error);
		if (count == kMaxResources) {
			EXPECT_EQ(status, B_OK) << error;
			EXPECT_EQ(read.size(), count);
		} else {
			EXPECT_EQ(status, B_BAD_DATA);
			// Only part of the message is compared, which leaves the place it names open.
			EXPECT_NE(error.find("more than 4096 resources"),
				std::string::npos) << error;
		}
	}
}


TEST(ResourceReader, NamesEachFaultAndWhereItIs)
{
	// Three starting files: the sample, a resource file without resources, and an ELF executable
	// with the sample attached. They stay unchanged, since the rows refer to them.
	const std::vector<uint8> sample = ResourceFile(SampleResources());
	const std::vector<uint8> empty = ResourceFile({});
	// The empty file's table: a separator and the end record at 0x7b0.
	const std::vector<uint8> elf = ElfWithSample();
	const std::string elfSize = Hex(elf.size());
	// The sum covers the table up to its end record at 0x84a. One row turns the name's first
	// letter from B to C: byte 14 of the table, the third of its group of four, so the sum is
	// expected to grow by 1 << 8.
	uint32 sum = CheckSum(sample.data() + kTable, 92);

	struct Row {
		const char* fault;
		const std::vector<uint8>& base;
		// No row mends the check sum, so a fault in the table's structure must be found before the
		// sum is compared; otherwise these rows would all report the sum.
		Change change;
		std::string error;
	};
	// Offsets in the file count from the header at 0x4, while messages give file offsets: 0x900 in
	// an entry is reported as 0x904. An admin section of 0xc44 is well formed, 0x44 + 2 * 0x600,
	// and fails only for want of bytes. The index section has room for (0x648 - 0xcc) / 12 = 117
	// entries, so 118 is the first count too many. Data moved to 0x7c6 starts at 0x7ca and shares
	// just that byte with entry 1, which ends before 0x7cb.
	const Row rows[] = {
		{"neither kind of file", sample, Byte(0, 'X'),
			"file at 0x0: neither an ELF executable nor a resource file"},
		{"bad magic", sample, Word(0x4, 0x444f1001),
			"resources header at 0x4: bad magic 0x444f1001 (expected "
				"0x444f1000)"},
		{"header cut short", sample, CutTo(4 + 40),
			"resources header at 0x4: truncated: 40 of 68 bytes"},
		{"index section offset", sample, Word(0xc, 0x48),
			"resources header at 0x4: index section offset 0x48 is not 0x44"},
		{"admin section size not 0x44 + k * 0x600", sample, Word(0x10, 0x700),
			"resources header at 0x4: admin section size 0x700 is not 0x44 + "
				"k * 0x600"},
		{"admin section past the end", sample, Word(0x10, 0xc44),
			"resources header at 0x4: admin section of 0xc44 bytes runs past "
				"the end of the file at 0x852"},
		{"count beyond the index section's room", sample, Word(0x8, 118),
			"resources header at 0x4: resource count 118 exceeds the index "
				"section's room for 117 entries"},
		{"index section's own offset", sample, Word(0x48, 0),
			"index section at 0x48: offset 0x0 is not 0x44"},
		{"index section size", sample, Word(0x4c, 0xc00),
			"index section at 0x48: size 0xc00 does not fill the admin "
				"section of 0x644 bytes"},
		{"unknown section offset", sample, Word(0x54, 0x700),
			"index section at 0x48: unknown section offset 0x700 is not the "
				"admin section size 0x644"},
		{"unknown section size", sample, Word(0x58, 0x100),
			"index section at 0x48: unknown section size 0x100 is not 0x168"},
		{"unknown section cut short", sample, CutTo(0x748),
			"unknown section at 0x648: runs past the end of the file at 0x748"},
		{"info table inside the admin section", sample, Word(0xc0, 0x100),
			"index section at 0x48: info table offset 0x100 lies inside the "
				"admin or unknown section"},
		{"info table past the end", sample, Word(kTableSizeWord, 0x65),
			"info table at 0x7ee: 0x65 bytes run past the end of the file at "
				"0x852"},
		{"data offset past the end", sample, Word(0xd8, 0x900),
			"index entry 1 at 0xd8: data 0x904-0x908 runs past the end of the "
				"file at 0x852"},
		{"data size past the end", sample, Word(0xdc, 0x100),
			"index entry 1 at 0xd8: data 0x7c7-0x8c7 runs past the end of the "
				"file at 0x852"},
		{"data inside the admin section", sample, Word(0xd8, 0x200),
			"index entry 1 at 0xd8: data 0x204-0x208 lies inside the admin or "
				"unknown section"},
		{"data over the info table", sample, Word(0xd8, 0x7ea),
			"index entry 1 at 0xd8: data 0x7ee-0x7f2 overlaps the info table "
				"at 0x7ee-0x852"},
		{"data over another resource's by one byte", sample,
			Word(0xe4, 0x7c6),
			"index entry 2 at 0xe4: data 0x7ca-0x7ed overlaps entry 1's "
				"0x7c7-0x7cb"},
		{"an entry only partly the fill pattern", sample,
			[](std::vector<uint8>& b) {
				// An entry that is not wholly the fill pattern is taken as real. Its end, 0x14 +
				// 0xffffffff = 0x100000013, does not fit 32 bits; a sum that wrapped would give
				// 0x13 and seem to lie inside the file.
				SetWord(b, 0xf0, 0x10);
				SetWord(b, 0xf4, 0xffffffff);
				SetWord(b, 0xf8, 0x3e9);
			},
			"index entry 3 at 0xf0: data 0x14-0x100000013 runs past the end "
				"of the file at 0x852"},
		{"table too short for a separator", sample, Word(kTableSizeWord, 4),
			"info table at 0x7ee: truncated: 4 bytes, too few for its closing "
				"separator"},
		{"table cut inside an info", sample, Word(kTableSizeWord, 12),
			"info table at 0x7ee: info at 0x7f2 truncated: 8 of 10 bytes"},
		{"table cut inside a name", sample, Word(kTableSizeWord, 20),
			"info table at 0x7ee: name of 13 bytes at 0x7fc runs past the "
				"table's end at 0x802"},
		{"table cut one byte into a name", sample,
			Word(kTableSizeWord, 0x833 + 14 - kTable),
			"info table at 0x7ee: name of 15 bytes at 0x833 runs past the "
				"table's end at 0x841"},
		{"table cut inside a separator", sample, Word(kTableSizeWord, 88),
			"info table at 0x7ee: truncated at 0x842: block at 0x825 has no "
				"closing separator"},
		{"name without its zero", sample, Byte(0x7fc + 12, 'x'),
			"info table at 0x7ee: name without its terminating zero at 0x7fc"},
		{"zero inside a name", sample, Byte(0x7fc + 4, 0),
			"info table at 0x7ee: name at 0x7fc has a zero byte inside at "
				"0x800"},
		{"wrong check sum", sample, Word(0x84a, 0x12345678),
			"info table at 0x7ee: check sum 0x12345678 at 0x84a does not match "
				"the table's " + Hex(sum)},
		{"changed name under the check sum", sample, Byte(0x7fc, 'C'),
			"info table at 0x7ee: check sum " + Hex(sum) + " at 0x84a does "
				"not match the table's " + Hex(sum + (1 << 8))},
		{"end record not closed by zero", sample, Word(0x84e, 1),
			"info table at 0x7ee: end record at 0x84a closes with 0x1 instead "
				"of 0"},
		{"bytes between separator and end record", empty,
			[](std::vector<uint8>& b) {
				// The empty table is 16 bytes, a separator of 8 and an end record of 8. With 20,
				// 12 bytes follow the separator.
				SetWord(b, kTableSizeWord, 20);
				// The file grows with the table, or the table running past the end would be
				// reported instead.
				b.resize(b.size() + 4);
			},
			"info table at 0x7b0: 12 bytes at 0x7b8 after the closing "
				"separator, where an end record of 8 belongs"},
		{"block without infos", empty,
			[](std::vector<uint8>& b) {
				// A block's type followed at once by a separator: the two words of ones come where
				// the first info should start.
				SetWord(b, 0x7b0, 'MIMS');
				SetWord(b, 0x7b4, 0xffffffff);
				SetWord(b, 0x7b8, 0xffffffff);
			},
			"info table at 0x7b0: block at 0x7b0 has no infos"},

		{"ELF header cut short", elf, CutTo(40),
			"ELF header at 0x0: truncated: 40 of 64 bytes"},
		{"unknown ELF class", elf, Byte(4, 3),
			"ELF header at 0x4: unknown class 3"},
		{"unknown ELF byte order", elf, Byte(5, 0),
			"ELF header at 0x5: unknown byte order 0"},
		{"program header table past the end", elf, Word(0x20, 0x100000),
			"ELF header at 0x0: the program header table at 0x100000 of 0x70 "
				"bytes runs past the end of the file (" + elfSize + " bytes)"},
		{"program header too small", elf, Byte(0x36, 40),
			"ELF header at 0x0: program header size 40 is below 56"},
		{"segment past the end", elf, Word(0x40 + 32, 0x100000),
			"program header 0 at 0x40: the segment at 0x0 of 0x100000 bytes "
				"runs past the end of the file (" + elfSize + " bytes)"},
		{"section past the end", elf, Word(0x2e0 + 32, 0x100000),
			"section header 1 at 0x2e0: the section at 0x200 of 0x100000 "
				"bytes runs past the end of the file (" + elfSize + " bytes)"},
		{"section count beyond the file", elf,
			[](std::vector<uint8>& b) {
				// A section count of zero in the ELF header means that the real count is in the
				// size field of section header 0, 32 bytes into the header at 0x2a0. A million
				// headers of 64 bytes each are far more than the file holds, and must be refused
				// before they are walked.
				b[0x3c] = 0;
				b[0x3d] = 0;
				SetWord(b, 0x2a0 + 32, 1000000);
			},
			"ELF header at 0x0: 1000000 section headers cannot fit the file"},
		{"resources after the ELF data with a bad magic", elf,
			Word(0x1000, 0),
			"resources header at 0x1000: bad magic 0x0 (expected 0x444f1000)"},
		{"resources after the ELF data cut short", elf, CutTo(0x1010),
			"resources header at 0x1000: truncated: 16 of 68 bytes"},
	};
	for (const Row& row : rows) {
		// A copy for each row, so one row's damage does not reach the next.
		std::vector<uint8> file = row.base;
		row.change(file);
		std::vector<Resource> read;
		std::string error;
		EXPECT_EQ(ReadResources(file.data(), file.size(), read, error),
			B_BAD_DATA) << row.fault;
		// The message is compared in full, as the status is the same for all rows and only the
		// text tells which check spoke.
		EXPECT_EQ(error, row.error) << row.fault;
	}
}


TEST(ResourceReader, FindsWhereTheElfDataEnds)
{
	// The 32-bit and 64-bit ends are listed apart because header sizes differ: three section
	// headers from 0x2a0 end at 0x360 with 64 bytes each and at 0x318 with 40.
	struct Row {
		const char* shape;
		std::function<void(ElfShape&)> change;
		uint64 end64;
		uint64 end32;
		uint64 alignment;
		uint64 resources64;
		uint64 resources32;
	};
	// The place for resources is the end rounded up to the alignment: with 32, 0x318 moves to
	// 0x320 while 0x360 is already a multiple and stays; with 0x1000 both move to 0x1000.
	const Row rows[] = {
		{"section header table last", [](ElfShape&) {},
			0x360, 0x318, 0x1000, 0x1000, 0x1000},
		{"a section last", [](ElfShape& s) {
				// Behind the section header table, so the section decides the end: 0x400 + 0x80 =
				// 0x480.
				s.sectionOffset = 0x400;
				s.sectionSize = 0x80;
			}, 0x480, 0x480, 0x1000, 0x1000, 0x1000},
		{"a segment last", [](ElfShape& s) { s.loadSize = 0x1234; },
			0x1234, 0x1234, 0x1000, 0x2000, 0x2000},
		{"no segments: 32-byte alignment",
			[](ElfShape& s) { s.programHeaders = false; },
			0x360, 0x318, 32, 0x360, 0x320},
		{"a larger segment alignment",
			[](ElfShape& s) { s.loadAlignment = 0x10000; },
			0x360, 0x318, 0x10000, 0x10000, 0x10000},
		{"a segment alignment below 32",
			[](ElfShape& s) {
				s.programHeaders = true;
				// An alignment of 1 does not lower the floor of 32.
				s.loadAlignment = 1;
			}, 0x360, 0x318, 32, 0x360, 0x320},
		{"the counts in section 0, the load segment last",
			[](ElfShape& s) {
				// The segment must reach beyond the section headers here: if the program header
				// count were not taken from section 0, the segment would be missed and the end
				// would come out as 0x360 or 0x318 instead of 0x1234.
				s.extendedCounts = true;
				s.loadSize = 0x1234;
			}, 0x1234, 0x1234, 0x1000, 0x2000, 0x2000},
	};
	for (const Row& row : rows) {
		// Each row runs in all four pairings of word size and byte order; the byte order must not
		// move any of the offsets.
		for (bool is64 : {true, false}) {
			for (ByteOrder order : {kLittleEndian, kBigEndian}) {
				ElfShape shape;
				shape.is64 = is64;
				shape.order = order;
				row.change(shape);
				std::string context = std::string(row.shape)
					+ (is64 ? ", 64-bit" : ", 32-bit")
					+ (order == kBigEndian ? ", big-endian" : ", little-endian");
				std::vector<uint8> elf = MakeElf(shape);

				ElfExtent extent;
				std::string error;
				ASSERT_EQ(FindElfExtent(elf.data(), elf.size(), extent, error),
					B_OK) << context << ": " << error;
				EXPECT_EQ(extent.order, order) << context;
				EXPECT_EQ(extent.end, is64 ? row.end64 : row.end32) << context;
				EXPECT_EQ(extent.alignment, row.alignment) << context;
				EXPECT_EQ(extent.resources,
					is64 ? row.resources64 : row.resources32) << context;

				std::vector<Resource> read;
				// An executable without resources is told apart from a damaged one by its status:
				// not found here, bad data for the faults above.
				EXPECT_EQ(ReadResources(elf.data(), elf.size(), read, error),
					B_ENTRY_NOT_FOUND) << context;
				EXPECT_EQ(error, "no resources") << context;

				// Attaching and reading back shows that both sides agree on the place for this
				// shape, since the reader works it out again from the ELF headers.
				std::vector<uint8> withResources = ElfWithSample(shape);
				ASSERT_EQ(ReadResources(withResources.data(),
					withResources.size(), read, error), B_OK)
					<< context << ": " << error;
				ExpectResources(read, SampleResources(), context);
			}
		}
	}
}


TEST(ResourceReader, TakesPaddingAfterTheElfDataForNoResources)
{
	std::vector<uint8> elf = MakeElf(ElfShape());
	// The file now ends exactly where resources would start, after padding from 0x360. Bytes
	// beyond that point would be read as a resources header, and zeros there are reported as a bad
	// magic.
	elf.resize(0x1000, 0);
	std::vector<Resource> read;
	std::string error;
	EXPECT_EQ(ReadResources(elf.data(), elf.size(), read, error),
		B_ENTRY_NOT_FOUND);
	EXPECT_EQ(error, "no resources");
}


TEST(ResourceReader, ReadsAnOpenFileWithinItsBound)
{
	TemporaryFolder folder;
	std::string path = folder.Path("file.rsrc");
	WriteBytes(path, ResourceFile(SampleResources()));
	// Opened for writing too, because the same descriptor is used below to lengthen the file.
	FileDescriptor file(open(path.c_str(), O_RDWR | O_CLOEXEC));
	ASSERT_TRUE(file.IsValid());
	std::vector<Resource> read;
	std::string error;
	ASSERT_EQ(ReadResources(file.Get(), read, error), B_OK) << error;
	ExpectResources(read, SampleResources(), path);

	// A sparse file: large, yet it takes no room.
	ASSERT_EQ(ftruncate(file.Get(), kMaxResourceFileSize + 1), 0);
	// The file still begins with valid resources, so its size alone is the reason for the refusal,
	// one byte over the bound of 1 GiB.
	EXPECT_EQ(ReadResources(file.Get(), read, error), B_BAD_DATA);
	EXPECT_EQ(error, "file of 1073741825 bytes is larger than the 1073741824 "
		"read");

	FileDescriptor folderFile(open(folder.Path("").c_str(),
		O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	ASSERT_TRUE(folderFile.IsValid());
	// A folder opens without trouble, so the reader has to check the kind of file behind the
	// descriptor.
	EXPECT_EQ(ReadResources(folderFile.Get(), read, error), B_BAD_DATA);
	EXPECT_EQ(error, "not a regular file");
}
