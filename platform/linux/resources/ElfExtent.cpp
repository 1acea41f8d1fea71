/*
 * Walks the headers of an ELF image in memory, finds the furthest byte they account for and rounds
 * it up to where appended resources start. The identification bytes select a field layout and a
 * byte order, with which one parser serves both classes. Header, tables, segments and sections are
 * taken in that order, because each stage reads only what an earlier one has found to lie inside
 * the file. The bounds check itself advances the running end. The first fault stops the walk and
 * leaves the caller's extent as it was.
 */
#include "linux/resources/ElfExtent.h"

#include <algorithm>
#include <stdio.h>
#include <string.h>

#include "linux/resources/ResourceFormat.h"

namespace BPrivate {

namespace {

const uint8 kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
const size_t kClassByte = 4;
const size_t kDataByte = 5;
const size_t kIdentSize = 16;
const uint8 kClass32 = 1;
const uint8 kClass64 = 2;
const uint8 kDataLittle = 1;
const uint8 kDataBig = 2;
// e_phnum's escape: the real count is in section 0's sh_info.
const uint16 kExtendedProgramHeaders = 0xffff;
const uint32 kNoBitsSection = 8;
// Where faults of the ELF header are said to be.
const char* const kHeader = "ELF header at 0x0";


// Where the fields sit in the headers of one ELF class.
struct ElfClassLayout {
	// Offsets in this first group count from the start of the file, those in the two groups below
	// from the start of one table entry.
	size_t headerSize;
	size_t addressSize;
	size_t phoff;
	size_t shoff;
	size_t ehsize;
	size_t phentsize;
	size_t phnum;
	size_t shentsize;
	size_t shnum;

	size_t programHeaderSize;
	size_t pOffset;
	size_t pFilesz;
	size_t pAlign;

	size_t sectionHeaderSize;
	size_t shType;
	size_t shOffset;
	size_t shSize;
	size_t shInfo;
};

// The values fill ElfClassLayout by position, one row for each of its groups, so a new field must
// be added to both tables at the same place.
const ElfClassLayout kLayout32 = {
	52, 4, 0x1c, 0x20, 0x28, 0x2a, 0x2c, 0x2e, 0x30,
	32, 4, 16, 28,
	40, 4, 16, 20, 28
};

const ElfClassLayout kLayout64 = {
	64, 8, 0x20, 0x28, 0x34, 0x36, 0x38, 0x3a, 0x3c,
	56, 8, 32, 48,
	64, 4, 24, 32, 44
};


std::string
Hex(uint64 value)
{
	char text[24];
	snprintf(text, sizeof(text), "0x%llx", (unsigned long long)value);
	return text;
}


// Borrows the bytes and serves for a single Parse: fEnd and fAlignment only grow and are not
// reset.
class ElfParser {
public:
	ElfParser(const uint8* bytes, size_t size, const ElfClassLayout& layout,
			ByteOrder order)
		:
		fBytes(bytes),
		fSize(size),
		fLayout(layout),
		fOrder(order)
	{
	}

	status_t Parse(ElfExtent& extent, std::string& error);

private:
	status_t ParseHeader(std::string& error);
	status_t CheckTable(const char* name, uint64 offset, uint64 count,
		uint16 entrySize, size_t leastEntrySize, std::string& error);
	status_t WalkSegments(std::string& error);
	status_t WalkSections(std::string& error);

	// Address, Half and Word check no bounds; the range must have passed Covers before. Address
	// reads 4 or 8 bytes by class and widens to 64 bits.
	uint64 Address(size_t offset) const
	{
		return ReadUnsigned(fBytes + offset, fLayout.addressSize, fOrder);
	}
	uint16 Half(size_t offset) const { return Read16(fBytes + offset, fOrder); }
	uint32 Word(size_t offset) const { return Read32(fBytes + offset, fOrder); }

	// Whether size bytes at offset lie inside the file; extends fEnd.
	bool Covers(uint64 offset, uint64 size);
	status_t Fail(std::string& error, const std::string& where,
		const std::string& what, uint64 offset, uint64 size) const;

	const uint8* fBytes;
	size_t fSize;
	const ElfClassLayout& fLayout;
	ByteOrder fOrder;

	uint64 fProgramHeaders = 0;
	uint64 fProgramHeaderCount = 0;
	uint16 fProgramHeaderSize = 0;
	uint64 fSectionHeaders = 0;
	uint64 fSectionHeaderCount = 0;
	uint16 fSectionHeaderSize = 0;

	uint64 fEnd = 0;
	// Starting above zero also keeps the modulo in Parse defined when the segments state an
	// alignment of 0.
	uint64 fAlignment = kMinimumResourceAlignment;
};


bool
ElfParser::Covers(uint64 offset, uint64 size)
{
	// Tested by subtraction because offset + size can wrap: 0xfffffffffffffff0 plus 0x20 is 0x10,
	// which would pass. An empty range must also start inside the file or at its end, and still
	// moves fEnd up to its offset.
	if (offset > fSize || size > fSize - offset)
		return false;
	fEnd = std::max(fEnd, offset + size);
	return true;
}


status_t
ElfParser::Fail(std::string& error, const std::string& where,
	const std::string& what, uint64 offset, uint64 size) const
{
	error = where + ": " + what + " at " + Hex(offset) + " of " + Hex(size)
		+ " bytes runs past the end of the file (" + Hex(fSize) + " bytes)";
	return B_BAD_DATA;
}


status_t
ElfParser::Parse(ElfExtent& extent, std::string& error)
{
	status_t status = ParseHeader(error);
	if (status == B_OK) {
		status = CheckTable("program", fProgramHeaders, fProgramHeaderCount,
			fProgramHeaderSize, fLayout.programHeaderSize, error);
	}
	if (status == B_OK) {
		status = CheckTable("section", fSectionHeaders, fSectionHeaderCount,
			fSectionHeaderSize, fLayout.sectionHeaderSize, error);
	}
	if (status == B_OK)
		status = WalkSegments(error);
	if (status == B_OK)
		status = WalkSections(error);
	if (status != B_OK)
		return status;

	// With fEnd 0x1234 and alignment 0x1000 the remainder is 0x234 and the padding 0xdcc, so
	// resources start at 0x2000. An end already aligned gets no padding.
	uint64 remainder = fEnd % fAlignment;
	uint64 padding = remainder == 0 ? 0 : fAlignment - remainder;
	if (padding > UINT64_MAX - fEnd) {
		error = std::string(kHeader) + ": alignment " + Hex(fAlignment)
			+ " puts the end of the data past any file";
		return B_BAD_DATA;
	}
	extent.order = fOrder;
	extent.end = fEnd;
	extent.alignment = fAlignment;
	// This may lie at or past the end of the file, which LocateResources takes as having no
	// resources.
	extent.resources = fEnd + padding;
	return B_OK;
}


status_t
ElfParser::ParseHeader(std::string& error)
{
	if (!Covers(0, fLayout.headerSize)) {
		error = std::string(kHeader) + ": truncated: " + std::to_string(fSize)
			+ " of " + std::to_string(fLayout.headerSize) + " bytes";
		return B_BAD_DATA;
	}
	uint16 headerSize = Half(fLayout.ehsize);
	// The header may state more bytes than the layout needs; the larger size then counts towards
	// fEnd.
	if (!Covers(0, headerSize))
		return Fail(error, kHeader, "the header", 0, headerSize);

	fProgramHeaders = Address(fLayout.phoff);
	fProgramHeaderCount = Half(fLayout.phnum);
	fProgramHeaderSize = Half(fLayout.phentsize);
	fSectionHeaders = Address(fLayout.shoff);
	fSectionHeaderCount = Half(fLayout.shnum);
	fSectionHeaderSize = Half(fLayout.shentsize);

	// Counts too large for the header live in section 0.
	if (fSectionHeaders == 0 || (fSectionHeaderCount != 0
			&& fProgramHeaderCount != kExtendedProgramHeaders))
		return B_OK;
	// Only entry 0 is checked here, since the full count is not known yet. Parse checks the whole
	// table afterwards.
	status_t status = CheckTable("section", fSectionHeaders, 1,
		fSectionHeaderSize, fLayout.sectionHeaderSize, error);
	if (status != B_OK)
		return status;
	// If section 0 gives 0 as well, there are no sections to walk.
	if (fSectionHeaderCount == 0)
		fSectionHeaderCount = Address(fSectionHeaders + fLayout.shSize);
	if (fProgramHeaderCount == kExtendedProgramHeaders)
		fProgramHeaderCount = Word(fSectionHeaders + fLayout.shInfo);
	return B_OK;
}


status_t
ElfParser::CheckTable(const char* name, uint64 offset, uint64 count,
	uint16 entrySize, size_t leastEntrySize, std::string& error)
{
	// An absent table passes, whatever its offset and entry size say.
	if (count == 0)
		return B_OK;
	// Larger entries are accepted, as the walks step by the size the file states. Smaller ones
	// would let field reads run past the entry, and 0 would break the division below.
	if (entrySize < leastEntrySize) {
		error = std::string(kHeader) + ": " + name + " header size "
			+ std::to_string(entrySize) + " is below "
			+ std::to_string(leastEntrySize);
		return B_BAD_DATA;
	}
	// A count from section 0 may be 64 bits wide.
	if (count > fSize / entrySize) {
		error = std::string(kHeader) + ": " + std::to_string(count) + " "
			+ name + " headers cannot fit the file";
		return B_BAD_DATA;
	}
	// The product cannot wrap after the test above. Without it, 2^60 entries of 64 bytes would
	// multiply to 2^66, which is 0 in 64 bits.
	if (!Covers(offset, count * entrySize)) {
		return Fail(error, kHeader, std::string("the ") + name
			+ " header table", offset, count * entrySize);
	}
	return B_OK;
}


status_t
ElfParser::WalkSegments(std::string& error)
{
	for (uint64 i = 0; i < fProgramHeaderCount; i++) {
		// CheckTable has covered the whole table, so the fields of each entry can be read without
		// another check.
		size_t header = fProgramHeaders + i * fProgramHeaderSize;
		uint64 offset = Address(header + fLayout.pOffset);
		uint64 size = Address(header + fLayout.pFilesz);
		if (!Covers(offset, size)) {
			return Fail(error, "program header " + std::to_string(i) + " at "
				+ Hex(header), "the segment", offset, size);
		}
		fAlignment = std::max(fAlignment, Address(header + fLayout.pAlign));
	}
	return B_OK;
}


status_t
ElfParser::WalkSections(std::string& error)
{
	for (uint64 i = 0; i < fSectionHeaderCount; i++) {
		size_t header = fSectionHeaders + i * fSectionHeaderSize;
		// Such a section states a size but takes no bytes in the file, so its range may run past
		// the end and must not move fEnd.
		if (Word(header + fLayout.shType) == kNoBitsSection)
			continue;
		uint64 offset = Address(header + fLayout.shOffset);
		uint64 size = Address(header + fLayout.shSize);
		if (!Covers(offset, size)) {
			return Fail(error, "section header " + std::to_string(i) + " at "
				+ Hex(header), "the section", offset, size);
		}
	}
	return B_OK;
}

}


bool
IsElf(const uint8* bytes, size_t size)
{
	return size >= sizeof(kElfMagic)
		&& memcmp(bytes, kElfMagic, sizeof(kElfMagic)) == 0;
}


status_t
FindElfExtent(const uint8* bytes, size_t size, ElfExtent& extent,
	std::string& error)
{
	if (!IsElf(bytes, size)) {
		error = "ELF header at 0x0: no ELF magic";
		return B_BAD_DATA;
	}
	// IsElf vouches for four bytes only, and the class and byte order are read from beyond them.
	if (size < kIdentSize) {
		error = "ELF header at 0x0: truncated: " + std::to_string(size)
			+ " of " + std::to_string(kIdentSize) + " identification bytes";
		return B_BAD_DATA;
	}
	uint8 elfClass = bytes[kClassByte];
	uint8 data = bytes[kDataByte];
	if (elfClass != kClass32 && elfClass != kClass64) {
		error = "ELF header at 0x4: unknown class "
			+ std::to_string(elfClass);
		return B_BAD_DATA;
	}
	if (data != kDataLittle && data != kDataBig) {
		error = "ELF header at 0x5: unknown byte order "
			+ std::to_string(data);
		return B_BAD_DATA;
	}
	ElfParser parser(bytes, size, elfClass == kClass64 ? kLayout64 : kLayout32,
		data == kDataBig ? kBigEndian : kLittleEndian);
	return parser.Parse(extent, error);
}

}
