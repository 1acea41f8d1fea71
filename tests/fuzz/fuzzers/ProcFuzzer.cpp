// Any text at all as a /proc file, given to the parsers of stat, of maps and
// smaps, and of status: each must answer without crashing or reading outside
// it, and the mappings it finds must be ones a process could have.
#include <OS.h>

#include <stdint.h>
#include <stdlib.h>

#include "linux/Proc.h"

using namespace BPrivate;

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string_view text(reinterpret_cast<const char*>(data), size);

	ProcessStat stat;
	ParseStat(text, stat);
	ProcessIds ids;
	ParseIds(text, ids);

	std::vector<Mapping> mappings;
	ParseMappings(text, mappings);
	size_t lines = 1;
	for (char c : text)
		lines += c == '\n';
	if (mappings.size() > lines)
		abort();
	for (const Mapping& mapping : mappings) {
		if (mapping.end < mapping.start
			|| (mapping.protection
				& ~uint32(B_READ_AREA | B_WRITE_AREA | B_EXECUTE_AREA)) != 0
			|| mapping.path.find('\n') != std::string::npos
			|| mapping.residentBytes % 1024 != 0)
			abort();
	}
	return 0;
}
