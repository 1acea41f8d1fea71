// Resources laid out to be appended to an executable or put in a resource
// file: the admin section as small as the index allows, the fill pattern in
// every unused word, the data one block after another, then the info table
// grouped by type and closed by its check sum.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

#include "linux/resources/ByteOrder.h"
#include "linux/resources/ResourceReader.h"

namespace BPrivate {

// The resources keep their order in the index. B_BAD_VALUE when a name is
// too long for its size field or the whole outgrows 32-bit offsets.
status_t WriteResources(const std::vector<Resource>& resources,
	ByteOrder order, std::vector<uint8>& bytes, std::string& error);

}
