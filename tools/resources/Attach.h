// An executable with its resources replaced: its ELF data byte for byte,
// zeros up to the alignment its segments ask for, then the resources.
// Whatever followed the ELF data before, old resources included, is gone.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

#include "linux/resources/ElfExtent.h"

namespace BPrivate {

// B_BAD_VALUE when the result would be larger than a reader takes.
status_t AttachResources(const std::vector<uint8>& executable,
	const ElfExtent& extent, const std::vector<uint8>& resources,
	std::vector<uint8>& result, std::string& error);

}
