// Where the data of an ELF file ends, and so where resources appended to
// it begin. 32- and 64-bit files of either byte order.
#pragma once

#include <SupportDefs.h>

#include <string>

#include "linux/resources/ByteOrder.h"

namespace BPrivate {

struct ElfExtent {
	ByteOrder order;
	// The largest end offset of the ELF header, the program and section
	// header tables, every section that takes room in the file and every
	// segment's file image.
	uint64 end;
	// The largest of kMinimumResourceAlignment and every p_align.
	uint64 alignment;
	// end rounded up to the alignment: where resources start.
	uint64 resources;
};

bool IsElf(const uint8* bytes, size_t size);

// B_OK, or B_BAD_DATA with error naming the fault and its offset when the
// headers do not fit the file.
status_t FindElfExtent(const uint8* bytes, size_t size, ElfExtent& extent,
	std::string& error);

}
