// The daemon as built: the resources after its ELF data, byte for byte,
// the ELF data as the linker left it, and a daemon that still runs.
#include "ResourceTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <elf.h>
#include <string.h>

#include "linux/resources/ResourceFormat.h"

using namespace BPrivate;
using namespace Testing;

namespace {

// The string's own range stops before its terminator, so the zero is appended by hand; an empty
// text still gives one byte.
std::vector<uint8>
Text(const std::string& text)
{
	std::vector<uint8> data(text.begin(), text.end());
	data.push_back(0);
	return data;
}


// Both texts must stay shorter than their fields of 64 and 256 bytes: the copies below are not
// bounded, and the tests subtract these lengths from the field sizes.
const char* const kShortInfo = "Recycles net_server when it dies.";
const char* const kLongInfo = "Runs in the background and polls "
	"net_server's memory usage to make certain it doesn't go beyond a "
	"threshold value; kills and restarts net_server when it gets beyond that "
	"value.";


// The version record laid out by hand: five words, 64 and 256 bytes of
// text, then a system part of zeros.
std::vector<uint8>
VarnockVersion()
{
	// One part is 20 + 64 + 256 = 340 bytes, and two parts make 680. Filling with zeros first
	// supplies the texts' terminators, their padding and the whole second part.
	std::vector<uint8> record(680, 0);
	record[0] = 1;  // major; middle, minor, variety, internal are 0
	memcpy(record.data() + 20, kShortInfo, strlen(kShortInfo));
	memcpy(record.data() + 84, kLongInfo, strlen(kLongInfo));
	return record;
}


std::vector<Resource>
VarnockResources()
{
	// The flags are one 32-bit word with the low byte first, so 4, 0, 0, 0 reads as 4.
	return {
		{'MIMS', 1, "BEOS:APP_SIG", Text("application/x-vnd.oltrane.Varnock")},
		{'MIMS', 2, "BEOS:TYPE", Text("application/x-vnd.Be-elfexecutable")},
		{'APPV', 1, "BEOS:APP_VERSION", VarnockVersion()},
		// B_SINGLE_LAUNCH | B_BACKGROUND_APP
		{'APPF', 1, "BEOS:APP_FLAGS", {4, 0, 0, 0}},
	};
}


// Where the resources of a little-endian 64-bit executable start, worked
// out from the system's own ELF declarations.
size_t
ResourcesStart(const std::vector<uint8>& bytes)
{
	Elf64_Ehdr header;
	EXPECT_GE(bytes.size(), sizeof(header));
	memcpy(&header, bytes.data(), sizeof(header));
	EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
	EXPECT_EQ(header.e_ident[EI_DATA], ELFDATA2LSB);

	uint64 end = header.e_ehsize;
	// 32 is the least alignment; a segment that asks for more, such as 4096, raises it.
	uint64 alignment = 32;
	end = std::max<uint64>(end, header.e_phoff
		+ uint64(header.e_phnum) * header.e_phentsize);
	// The section header table often lies behind the contents of all segments, so the segments
	// alone could give too early an end.
	end = std::max<uint64>(end, header.e_shoff
		+ uint64(header.e_shnum) * header.e_shentsize);
	for (size_t i = 0; i < header.e_phnum; i++) {
		Elf64_Phdr program;
		memcpy(&program, bytes.data() + header.e_phoff
			+ i * header.e_phentsize, sizeof(program));
		end = std::max<uint64>(end, program.p_offset + program.p_filesz);
		alignment = std::max<uint64>(alignment, program.p_align);
	}
	for (size_t i = 0; i < header.e_shnum; i++) {
		Elf64_Shdr section;
		memcpy(&section, bytes.data() + header.e_shoff
			+ i * header.e_shentsize, sizeof(section));
		// A section such as .bss has a size but takes no bytes in the file; counting it could put
		// the end too far back.
		if (section.sh_type != SHT_NOBITS)
			end = std::max<uint64>(end, section.sh_offset + section.sh_size);
	}
	// Rounds up to a multiple of the alignment: with 4096, an end of 16001 becomes 16384, while
	// 16384 stays as it is.
	return (end + alignment - 1) / alignment * alignment;
}


class BuiltDaemon : public testing::Test {
protected:
	void SetUp() override
	{
		fBytes = ReadBytes(VARNOCK_PATH);
		fUnresourced = ReadBytes(VARNOCK_UNRESOURCED_PATH);
		fStart = ResourcesStart(fBytes);
		// A fatal failure here keeps the test's body from running, so the tests may take fStart as
		// an offset inside fBytes.
		ASSERT_LT(fStart, fBytes.size()) << "no resources after the ELF data";
	}

	std::vector<uint8> fBytes;
	std::vector<uint8> fUnresourced;
	size_t fStart;
};

}


TEST_F(BuiltDaemon, CarriesItsFourResourcesInTheLayout)
{
	ExpectLayout(fBytes.data() + fStart, fBytes.size() - fStart,
		kLittleEndian, VarnockResources());
}


TEST_F(BuiltDaemon, CarriesItsVersionFieldByField)
{
	std::vector<Resource> resources;
	std::string error;
	// The reader gets the whole file and has to find the resources itself, without the start
	// worked out above.
	ASSERT_EQ(ReadResources(fBytes.data(), fBytes.size(), resources, error),
		B_OK) << error;
	const Resource* version = FindResource(resources, 'APPV', 1);
	ASSERT_NE(version, nullptr);
	// The offsets below reach up to 340 + 340 = 680, so the size must be certain before the raw
	// reads.
	ASSERT_EQ(version->data.size(), 680u);
	const uint8* record = version->data.data();
	auto word = [&](size_t offset) { return Read32(record + offset, kLittleEndian); };
	auto text = [&](size_t offset, size_t size) {
		return std::string(reinterpret_cast<const char*>(record + offset),
			size);
	};

	// The application's part.
	EXPECT_EQ(word(0), 1u) << "major";
	EXPECT_EQ(word(4), 0u) << "middle";
	EXPECT_EQ(word(8), 0u) << "minor";
	EXPECT_EQ(word(12), 0u) << "variety: development";
	EXPECT_EQ(word(16), 0u) << "internal";
	// The comparison takes in the padding: 33 characters of text, then 31 zeros.
	EXPECT_EQ(text(20, 64), kShortInfo + std::string(64 - strlen(kShortInfo),
		'\0'));
	EXPECT_EQ(text(84, 256), kLongInfo + std::string(256 - strlen(kLongInfo),
		'\0'));
	// The system's part: all zeros.
	EXPECT_EQ(text(340, 340), std::string(340, '\0'));
}


TEST_F(BuiltDaemon, KeepsTheElfDataAsLinked)
{
	// The test's own link of the same objects gives the same bytes.
	ASSERT_LE(fUnresourced.size(), fStart);
	// The length check above must come first, since this reads as many bytes of fBytes as
	// fUnresourced holds.
	EXPECT_TRUE(std::equal(fUnresourced.begin(), fUnresourced.end(),
		fBytes.begin())) << "the ELF data changed";
	// Where the linked data already ends on the boundary the range is empty, and the check holds.
	EXPECT_TRUE(std::all_of(fBytes.begin()
		+ static_cast<std::ptrdiff_t>(fUnresourced.size()),
		fBytes.begin() + static_cast<std::ptrdiff_t>(fStart),
		[](uint8 b) { return b == 0; }))
		<< "the padding is not zeros";
}


TEST_F(BuiltDaemon, ComesOutTheSameWhenAttachedOnceOrAgain)
{
	TemporaryFolder folder;
	std::string copy = folder.Path("Varnock");
	// Working on a copy leaves the built files alone; the mode lets the copy be run at the end.
	WriteBytes(copy, fUnresourced, 0755);

	CommandResult result = RunCommand({RESCOMP_PATH, VARNOCK_DEFINITION, copy});
	ASSERT_EQ(result.status, 0) << result.err;
	std::vector<uint8> once = ReadBytes(copy);
	EXPECT_EQ(once, fBytes) << "attached here, not as in the build";

	result = RunCommand({RESCOMP_PATH, VARNOCK_DEFINITION, copy});
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(ReadBytes(copy), once) << "attached twice";

	// Other resources first: replaced, not stacked.
	result = RunCommand({RESCOMP_PATH, NET_SERVER_DEFINITION, copy});
	ASSERT_EQ(result.status, 0) << result.err;
	// Shows that the other definition did change the file, without which the next comparison would
	// prove nothing.
	EXPECT_NE(ReadBytes(copy), once);
	result = RunCommand({RESCOMP_PATH, VARNOCK_DEFINITION, copy});
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(ReadBytes(copy), once) << "attached over other resources";

	// After four attachments the copy must still load and reach its own argument check, which
	// exits with 2.
	result = RunCommand({copy, "--help"});
	EXPECT_EQ(result.status, 2);
}


TEST_F(BuiltDaemon, StillRuns)
{
	CommandResult result = RunCommand({VARNOCK_PATH, "--help"});
	EXPECT_EQ(result.status, 2);
	EXPECT_EQ(result.out, "Varnock: A tiny daemon process to monitor "
		"net_server's memory usage.\n\tUSAGE: Varnock [max mb ram]\n");
}
