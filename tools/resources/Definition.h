// A resource definition: the resources an executable carries, each with
// its type, id, name and value, in the order they are given.
//
//	resource('MIMS', 1, "BEOS:APP_SIG") "application/x-vnd.example";
//	resource('APPV', 1, "BEOS:APP_VERSION") app_version { major = 1,
//		middle = 0, minor = 0, variety = B_APPV_FINAL, internal = 0,
//		short_info = "...", long_info = "..." };
//	resource('APPF', 1, "BEOS:APP_FLAGS") B_SINGLE_LAUNCH | B_ARGV_ONLY;
//
// The name may be left out. A string value is stored with its terminating
// zero, adjacent strings joined; a flags value (constant names or numbers
// joined by |) as one 32-bit word; an app_version as the 680-byte version
// record whose application part holds the fields given (the others 0 or
// empty) and whose system part is zero.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

#include "linux/resources/ByteOrder.h"
#include "linux/resources/ResourceReader.h"

namespace BPrivate {

struct VersionInfo {
	uint32 major = 0;
	uint32 middle = 0;
	uint32 minor = 0;
	uint32 variety = 0;
	uint32 internal = 0;
	std::string shortInfo;
	std::string longInfo;
};

struct ResourceDefinition {
	enum Kind {
		kString,
		kNumber,
		kVersion
	};

	type_code type = 0;
	int32 id = 0;
	std::string name;
	int line = 0;

	Kind kind = kString;
	std::string text;
	uint32 number = 0;
	VersionInfo version;

	// The resource's data in the byte order of the file it goes into.
	std::vector<uint8> Encode(ByteOrder order) const;
};

// B_OK, or B_BAD_VALUE with error as "FILE:LINE: what is wrong".
status_t ParseDefinition(const std::string& text, const std::string& fileName,
	std::vector<ResourceDefinition>& definitions, std::string& error);

std::vector<Resource> EncodeResources(
	const std::vector<ResourceDefinition>& definitions, ByteOrder order);

}
