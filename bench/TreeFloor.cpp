/*
 * Counts the distinct page frames held by a process and its descendants. Measure rebuilds the
 * member list, clears the bits left by the previous run, then reads the members in turn.
 * ReadMember takes the address span from maps, has the ioctl find runs of present pages, and marks
 * their frames in a bitmap shared by all members, so a frame mapped by several processes counts
 * once. Text, runs, entries and bitmap are reused members, so one object can serve only one
 * measurement at a time.
 */
#include "TreeFloor.h"

#include <algorithm>
#include <dirent.h>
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

// The ioctl number encodes this size, so a changed layout would form a different request.
static_assert(sizeof(ScanArguments) == 96);

const unsigned long kPagemapScan = _IOWR('f', 16, ScanArguments);
const uint64_t kPageIsPresent = 1 << 3;
const uint64_t kPageIsZeroPage = 1 << 5;
const uint64_t kKernelHalf = 1ULL << 63;
const uint64_t kEntryPresent = 1ULL << 63;
const uint64_t kEntryFrame = (1ULL << 55) - 1;
const size_t kFirstRuns = 4096;
const uint64_t kPage = 4096;


bool
ReadText(const char* path, std::string& text)
{
	BPrivate::FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
	if (!file.IsValid())
		return false;
	text.clear();
	char buffer[65536];
	ssize_t count;
	while ((count = read(file.Get(), buffer, sizeof(buffer))) > 0)
		text.append(buffer, static_cast<size_t>(count));
	return count == 0;
}

}


TreeFloor::TreeFloor(pid_t root)
	:
	fRoot(root),
	fRuns(kFirstRuns),
	fCount(0)
{
}


bool
TreeFloor::Measure(uint64_t& bytes)
{
	FindMembers();
	// Clearing only the words touched last time avoids a pass over the whole bitmap.
	for (size_t word : fSet)
		fSeen[word] = 0;
	fSet.clear();
	fCount = 0;
	for (size_t member = 0; member < fMembers.size(); member++) {
		// A descendant may exit after it was listed, so only the root's failure ends the
		// measurement.
		if (!ReadMember(fMembers[member]) && member == 0)
			return false;
	}
	bytes = fCount * kPage;
	return true;
}


void
TreeFloor::FindMembers()
{
	fMembers.assign(1, fRoot);
	// The list grows while it is walked, which reaches grandchildren too; an index survives the
	// reallocation that would break an iterator.
	for (size_t member = 0; member < fMembers.size(); member++) {
		char path[64];
		snprintf(path, sizeof(path), "/proc/%d/task",
			static_cast<int>(fMembers[member]));
		DIR* threads = opendir(path);
		if (threads == nullptr)
			continue;
		while (dirent* entry = readdir(threads)) {
			if (entry->d_name[0] == '.')
				continue;
			std::string children = std::string(path) + "/" + entry->d_name
				+ "/children";
			AddChildren(children);
		}
		closedir(threads);
	}
}


void
TreeFloor::AddChildren(const std::string& path)
{
	if (!ReadText(path.c_str(), fText))
		return;
	const char* at = fText.c_str();
	char* after;
	// At the end of the text strtol returns 0, which stops the loop.
	for (long pid; (pid = strtol(at, &after, 10)) > 0; at = after)
		fMembers.push_back(static_cast<pid_t>(pid));
}


bool
TreeFloor::ReadMember(pid_t pid)
{
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/maps", static_cast<int>(pid));
	if (!ReadText(path, fText))
		return false;
	uint64_t first = 0;
	uint64_t last = 0;
	const char* line = fText.c_str();
	const char* textEnd = line + fText.size();
	while (line < textEnd) {
		char* after;
		uint64_t start = strtoull(line, &after, 16);
		uint64_t end = *after == '-' ? strtoull(after + 1, &after, 16) : 0;
		if (end > start && start < kKernelHalf) {
			// Since end exceeds start, last is nonzero once a range has been accepted.
			if (last == 0)
				first = start;
			last = end;
		}
		const char* newline = static_cast<const char*>(
			memchr(after, '\n', static_cast<size_t>(textEnd - after)));
		line = newline != nullptr ? newline + 1 : textEnd;
	}
	if (last == 0)
		return true;

	snprintf(path, sizeof(path), "/proc/%d/pagemap", static_cast<int>(pid));
	BPrivate::FileDescriptor pagemap(open(path, O_RDONLY | O_CLOEXEC));
	if (!pagemap.IsValid())
		return false;
	ScanArguments arguments = {};
	arguments.size = sizeof(arguments);
	arguments.start = first;
	arguments.end = last;
	arguments.vector = reinterpret_cast<uintptr_t>(fRuns.data());
	arguments.vectorLength = fRuns.size();
	arguments.categoryMask = kPageIsPresent | kPageIsZeroPage;
	// Inverting the zero-page bit makes the mask demand present pages that are not the zero page.
	arguments.categoryInverted = kPageIsZeroPage;
	arguments.returnMask = kPageIsPresent;
	for (;;) {
		int count = ioctl(pagemap.Get(), kPagemapScan, &arguments);
		if (count < 0)
			return false;
		for (int i = 0; i < count; i++) {
			const Run& run = fRuns[static_cast<size_t>(i)];
			size_t pages = static_cast<size_t>((run.end - run.start) / kPage);
			fEntries.resize(pages);
			ssize_t length = static_cast<ssize_t>(pages * sizeof(uint64_t));
			// Pagemap holds eight bytes per page: address 0x10000 is page 16, at offset 128.
			if (pread(pagemap.Get(), fEntries.data(),
					static_cast<size_t>(length),
					static_cast<off_t>(run.start / kPage * sizeof(uint64_t)))
				!= length)
				return false;
			for (uint64_t entry : fEntries) {
				// The page may have gone since the scan.
				if ((entry & kEntryPresent) == 0)
					continue;
				uint64_t frame = entry & kEntryFrame;
				// Frame 130 falls in word 2, bit 2.
				size_t word = static_cast<size_t>(frame / 64);
				uint64_t bit = 1ULL << (frame % 64);
				if (word >= fSeen.size())
					fSeen.resize(word + 1);
				if ((fSeen[word] & bit) != 0)
					continue;
				if (fSeen[word] == 0)
					fSet.push_back(word);
				fSeen[word] |= bit;
				fCount++;
			}
		}
		// A full buffer may mean the scan stopped early, so it resumes from walkEnd.
		if (static_cast<size_t>(count) < fRuns.size()
			|| arguments.walkEnd >= arguments.end)
			return true;
		arguments.start = arguments.walkEnd;
	}
}
