// Any bytes at all for the resource reader: it must answer each input
// without reading outside it or crashing, say why it refuses one, and
// hand back what it accepts so that writing and reading it again gives the
// same resources.
#include <stdlib.h>

#include "ResourceWriter.h"
#include "linux/resources/ResourceFormat.h"
#include "linux/resources/ResourceReader.h"

using namespace BPrivate;

namespace {

bool
Same(const std::vector<Resource>& a, const std::vector<Resource>& b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		if (a[i].type != b[i].type || a[i].id != b[i].id
			|| a[i].name != b[i].name || a[i].data != b[i].data)
			return false;
	}
	return true;
}

}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::vector<Resource> resources;
	std::string error;
	ByteOrder order;
	status_t status = ReadResources(data, size, resources, error, &order);
	if (status != B_OK) {
		if (error.empty()
			|| (status != B_BAD_DATA && status != B_ENTRY_NOT_FOUND))
			abort();
		return 0;
	}

	size_t dataSize = 0;
	for (const Resource& resource : resources)
		dataSize += resource.data.size();
	if (dataSize > size)
		abort();

	std::vector<uint8> file;
	if (WriteResources(resources, order, file, error) != B_OK)
		abort();
	file.insert(file.begin(), kResourceFileMagic,
		kResourceFileMagic + kResourceFileHeaderSize);
	std::vector<Resource> again;
	if (ReadResources(file.data(), file.size(), again, error) != B_OK
		|| !Same(resources, again))
		abort();
	return 0;
}
