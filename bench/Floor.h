// The least a sample can cost on this kernel: one read of /proc/PID/maps
// for the mappings' ranges and one PAGEMAP_SCAN ioctl on /proc/PID/pagemap
// for the pages that are present and not the shared zero page, the runs it
// returns split across the mappings they overlap. Buffers are kept from
// one measurement to the next, as a sampler would keep them.
#pragma once

#include <stdint.h>
#include <string>
#include <sys/types.h>
#include <vector>

class Floor {
public:
	explicit Floor(pid_t pid);

	// Fills the resident bytes of each mapping, in address order; false
	// with errno set when a file cannot be read or the ioctl is refused.
	bool Measure(std::vector<uint64_t>& resident);

private:
	struct Range {
		uint64_t start;
		uint64_t end;
	};
	struct Run {
		uint64_t start;
		uint64_t end;
		uint64_t categories;
	};

	static_assert(sizeof(Run) == 24);

	bool ReadRanges();
	bool Scan(std::vector<uint64_t>& resident);

	pid_t fPid;
	std::string fText;
	std::vector<Range> fRanges;
	std::vector<Run> fRuns;
};
