// The layout of the resources that an executable or a resource file
// carries. Offsets count from the start of the resources; words are 32
// bits in the byte order of the file that carries them.
#pragma once

#include <SupportDefs.h>

namespace BPrivate {

// A plain resource file starts with 'R' 'S' and two more bytes, which
// readers do not check; the resources follow.
const uint8 kResourceFileMagic[4] = {'R', 'S', 0, 0};
const size_t kResourceFileHeaderSize = 4;

// Appended to an ELF file, the resources start at the end of its data
// rounded up to the largest of this and every segment's alignment.
const uint64 kMinimumResourceAlignment = 32;

// The resources header: 17 words, the last 13 of them zero.
const uint32 kResourcesMagic = 0x444f1000;
const size_t kResourcesHeaderSize = 0x44;
const size_t kMagicWord = 0;
const size_t kResourceCountWord = 1;
const size_t kIndexSectionOffsetWord = 2;
const size_t kAdminSectionSizeWord = 3;

// The index section follows the header and ends where the admin section
// does; its size is a multiple of kIndexSectionUnit. Its header has 33
// words, then come the index entries, then fill pattern.
const size_t kIndexSectionOffset = kResourcesHeaderSize;
const size_t kIndexSectionUnit = 0x600;
const size_t kIndexSectionHeaderSize = 33 * 4;
const size_t kIndexOffsetWord = 0;
const size_t kIndexSizeWord = 1;
const size_t kUnknownSectionOffsetWord = 3;
const size_t kUnknownSectionSizeWord = 4;
const size_t kInfoTableOffsetWord = 30;
const size_t kInfoTableSizeWord = 31;

// An index entry: the offset and size of one resource's data, then 0.
const size_t kIndexEntriesOffset = kIndexSectionOffset
	+ kIndexSectionHeaderSize;
const size_t kIndexEntrySize = 12;

// The unknown section, all fill pattern, starts at the admin section size.
const size_t kUnknownSectionSize = 0x168;

// Every unused word holds the pattern word for its position.
const uint32 kFillPattern[3] = {0xffffffff, 0x000003e9, 0x00000000};


inline uint32
FillWord(size_t offset)
{
	return kFillPattern[offset / 4 % 3];
}


// The info table: blocks of one type word and its infos (id:int32,
// index:int32, name size:uint16, name with its terminating zero), packed,
// one separator after each block (or alone when there is none), then the
// end record: the check sum and a zero word.
const uint32 kInfoSeparatorWord = 0xffffffff;
const size_t kInfoSeparatorSize = 8;
const size_t kInfoEndSize = 8;
const size_t kInfoHeaderSize = 10;
const size_t kMaxNameSize = 0xffff;


// The table's check sum: its bytes before the end record as big-endian
// words, added modulo 2^32; a last partial word holds the low-order bytes.
inline uint32
InfoTableCheckSum(const uint8* bytes, size_t size)
{
	uint32 sum = 0;
	for (size_t i = 0; i < size; i += 4) {
		uint32 word = 0;
		for (size_t j = i; j < i + 4 && j < size; j++)
			word = word << 8 | bytes[j];
		sum += word;
	}
	return sum;
}


// Resource types of the application's identity.
const type_code kMimeStringType = 'MIMS';
const type_code kAppVersionType = 'APPV';
const type_code kAppFlagsType = 'APPF';

// The version record: the application's version, then the system's, each
// five words (major, middle, minor, variety, internal) and two
// zero-terminated, zero-padded descriptions.
const size_t kVersionWordCount = 5;
const size_t kVersionShortInfoOffset = kVersionWordCount * 4;
const size_t kVersionShortInfoSize = 64;
const size_t kVersionLongInfoOffset = kVersionShortInfoOffset
	+ kVersionShortInfoSize;
const size_t kVersionLongInfoSize = 256;
const size_t kVersionPartSize = kVersionLongInfoOffset + kVersionLongInfoSize;
const size_t kVersionRecordSize = 2 * kVersionPartSize;

}
