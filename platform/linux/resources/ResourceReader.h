// Reading the resources of an ELF executable or a plain resource file.
// Every offset and size in the file is checked against the bytes before it
// is used; a fault is reported with the file offset where it lies, for
// example "info table at 0x1234: name without its terminating zero at
// 0x1250".
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

#include "linux/resources/ByteOrder.h"

namespace BPrivate {

struct Resource {
	type_code type;
	int32 id;
	std::string name;
	std::vector<uint8> data;
};

// Files larger than this are not read.
const size_t kMaxResourceFileSize = 1 << 30;
// Index entries past this many are not read: each costs memory, and a
// crafted index section can claim hundreds of millions.
const size_t kMaxResources = 4096;

// B_OK: resources holds the file's resources in index order, and order,
// when given, the byte order their data is in.
// B_ENTRY_NOT_FOUND: an executable without resources; error says "no
// resources".
// B_BAD_DATA: neither an executable nor a resource file, or malformed;
// error names the fault and its offset.
status_t ReadResources(const uint8* bytes, size_t size,
	std::vector<Resource>& resources, std::string& error,
	ByteOrder* order = nullptr);
// As above, from an open regular file, read once; B_IO_ERROR when it
// cannot be read.
status_t ReadResources(int fd, std::vector<Resource>& resources,
	std::string& error, ByteOrder* order = nullptr);

// Reads an open regular file whole, up to kMaxResourceFileSize bytes.
status_t ReadWholeFile(int fd, std::vector<uint8>& bytes, std::string& error);

// The resource of that type and id, or null.
const Resource* FindResource(const std::vector<Resource>& resources,
	type_code type, int32 id);

}
