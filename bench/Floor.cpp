#include "Floor.h"

#include <algorithm>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "linux/support/FileDescriptor.h"

// The ioctl came with Linux 6.7; the C library's kernel headers may be
// older, so its interface is spelled out here as the kernel defines it.
namespace {

struct ScanArguments {
	uint64_t size;
	uint64_t flags;
	uint64_t start;
	uint64_t end;
	uint64_t walkEnd;
	uint64_t vector;
	uint64_t vectorLength;
	uint64_t maxPages;
	uint64_t categoryInverted;
	uint64_t categoryMask;
	uint64_t categoryAnyOfMask;
	uint64_t returnMask;
};

static_assert(sizeof(ScanArguments) == 96);

const unsigned long kPagemapScan = _IOWR('f', 16, ScanArguments);
const uint64_t kPageIsPresent = 1 << 3;
const uint64_t kPageIsZeroPage = 1 << 5;
// Mappings from here up are the kernel's (the vsyscall page): the ioctl
// takes user addresses only.
const uint64_t kKernelHalf = 1ULL << 63;
const size_t kFirstRuns = 4096;

}


Floor::Floor(pid_t pid)
	:
	fPid(pid),
	fRuns(kFirstRuns)
{
}


bool
Floor::Measure(std::vector<uint64_t>& resident)
{
	return ReadRanges() && Scan(resident);
}


bool
Floor::ReadRanges()
{
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/maps", static_cast<int>(fPid));
	BPrivate::FileDescriptor maps(open(path, O_RDONLY | O_CLOEXEC));
	if (maps.Get() < 0)
		return false;
	fText.clear();
	char buffer[65536];
	ssize_t count;
	while ((count = read(maps.Get(), buffer, sizeof(buffer))) > 0)
		fText.append(buffer, static_cast<size_t>(count));
	if (count < 0)
		return false;

	// Each line starts with "START-END " in hexadecimal.
	fRanges.clear();
	const char* line = fText.c_str();
	const char* textEnd = line + fText.size();
	while (line < textEnd) {
		char* after;
		uint64_t start = strtoull(line, &after, 16);
		uint64_t end = *after == '-' ? strtoull(after + 1, &after, 16) : 0;
		if (end > start && start < kKernelHalf)
			fRanges.push_back(Range{start, end});
		const char* newline = static_cast<const char*>(
			memchr(after, '\n', static_cast<size_t>(textEnd - after)));
		line = newline != NULL ? newline + 1 : textEnd;
	}
	return true;
}


bool
Floor::Scan(std::vector<uint64_t>& resident)
{
	resident.assign(fRanges.size(), 0);
	if (fRanges.empty())
		return true;

	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/pagemap", static_cast<int>(fPid));
	BPrivate::FileDescriptor pagemap(open(path, O_RDONLY | O_CLOEXEC));
	if (pagemap.Get() < 0)
		return false;

	ScanArguments arguments = {};
	arguments.size = sizeof(arguments);
	arguments.start = fRanges.front().start;
	arguments.end = fRanges.back().end;
	arguments.vector = reinterpret_cast<uintptr_t>(fRuns.data());
	arguments.vectorLength = fRuns.size();
	// Present, and not the zero page: the zero page's bit must be clear.
	arguments.categoryMask = kPageIsPresent | kPageIsZeroPage;
	arguments.categoryInverted = kPageIsZeroPage;
	arguments.returnMask = kPageIsPresent;

	size_t range = 0;
	for (;;) {
		int count = ioctl(pagemap.Get(), kPagemapScan, &arguments);
		if (count < 0)
			return false;
		for (size_t i = 0; i < static_cast<size_t>(count); i++) {
			const Run& run = fRuns[i];
			while (range < fRanges.size() && fRanges[range].end <= run.start)
				range++;
			for (size_t j = range;
					j < fRanges.size() && fRanges[j].start < run.end; j++) {
				uint64_t from = std::max(run.start, fRanges[j].start);
				uint64_t to = std::min(run.end, fRanges[j].end);
				if (to > from)
					resident[j] += to - from;
			}
		}
		// A call that fills fewer runs than the buffer holds has walked the
		// whole range; its walk_end may be stale then, so it is not used.
		if (static_cast<size_t>(count) < fRuns.size()
			|| arguments.walkEnd >= arguments.end)
			return true;
		arguments.start = arguments.walkEnd;
	}
}
