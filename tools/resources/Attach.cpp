/*
 * Builds the new image in memory: the size is checked before anything is allocated, then ELF
 * bytes, padding and resources are appended in that order.
 */
#include "Attach.h"

#include "linux/resources/ResourceReader.h"

namespace BPrivate {

status_t
AttachResources(const std::vector<uint8>& executable, const ElfExtent& extent,
	const std::vector<uint8>& resources, std::vector<uint8>& result,
	std::string& error)
{
	// The extent lies inside the executable; only the alignment may be
	// anything the headers say.
	if (extent.resources > kMaxResourceFileSize
		|| resources.size() > kMaxResourceFileSize - extent.resources) {
		error = "with its resources from offset "
			+ std::to_string(extent.resources) + " on, the executable would "
			"be larger than " + std::to_string(kMaxResourceFileSize)
			+ " bytes";
		return B_BAD_VALUE;
	}
	result.assign(executable.begin(), executable.begin()
		+ static_cast<std::ptrdiff_t>(extent.end));
	// With an end of 1000 and a resource offset of 4096, this adds 3096 zeros.
	result.resize(extent.resources, 0);
	result.insert(result.end(), resources.begin(), resources.end());
	return B_OK;
}

}
