// Any text at all as a /proc file, given to the parsers of stat, of maps and
// smaps, and of status: each must answer without crashing or reading outside
// it, the line reader must hand over all of it, and the mappings found must
// be ones a process could have.
#include <OS.h>

#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "linux/process/Proc.h"

using namespace BPrivate;

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string_view text(reinterpret_cast<const char*>(data), size);

	StatLine stat;
	ParseStat(text, stat);
	UserIds ids;
	ParseIds(text, ids);

	// Line by line, as the platform reads maps and smaps: through the
	// line reader, from a file holding the text.
	static int file = memfd_create("proc", 0);
	if (file < 0 || ftruncate(file, 0) != 0
		|| pwrite(file, data, size, 0) != static_cast<ssize_t>(size)
		|| lseek(file, 0, SEEK_SET) != 0)
		abort();
	LineReader reader(file);
	std::string_view line;
	size_t taken = 0;
	while (reader.Next(line)) {
		// Each line as the text has it, up to its line feed.
		if (text.substr(taken, line.size()) != line
			|| line.find('\n') != std::string_view::npos
			|| (taken + line.size() < size && text[taken + line.size()] != '\n'))
			abort();
		taken += line.size() + 1;
		Mapping mapping;
		if (ParseMappingLine(line, mapping)
			&& (mapping.end < mapping.start
				|| (mapping.protection
					& ~uint32(B_READ_AREA | B_WRITE_AREA | B_EXECUTE_AREA)) != 0
				|| (!mapping.path.empty()
					&& (mapping.path.data() < line.data()
						|| mapping.path.data() + mapping.path.size()
							> line.data() + line.size()))))
			abort();
		uint64 bytes;
		if (ParseResidentLine(line, bytes) && bytes % 1024 != 0)
			abort();
		if (ParseProportionalLine(line, bytes) && bytes % 1024 != 0)
			abort();
	}
	if (reader.Failed() || taken < size)
		abort();
	return 0;
}
