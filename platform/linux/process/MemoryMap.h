// The memory areas of a process and the RAM that each one holds, counted as
// smaps counts it (Rss): present pages but the shared zero page, none of
// hugetlb areas or of pure PFN mappings such as [vvar]; or, asked for, the
// area's proportional share (Pss).
#pragma once

#include <OS.h>

#include <memory>
#include <stdint.h>
#include <utility>
#include <vector>

#include "linux/process/FrameCount.h"
#include "linux/process/Process.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

struct PageRun;

struct Area {
	uint64 start;
	uint64 end;
	uint64 residentBytes;
	uint32 protection;
	// Where MemoryMap::Name finds its name.
	uint32 name;
};

class MemoryMap {
public:
	enum class Source {
		// The areas from maps, their pages from one PAGEMAP_SCAN over the
		// whole address range (Linux 6.7; PROCMAP_QUERY, 6.11, tells hugetlb
		// areas apart).
		kPageScan,
		// Areas and sizes from smaps: the kernel formats every area's
		// accounting as text, ten times the work.
		kSmaps,
		// Areas from smaps, their sizes its Pss: each page divided among
		// the processes that map it.
		kProportional
	};

	// Where a sample of kPageScan gives the frame of each page it counts,
	// its areas numbered from firstArea on.
	struct FrameSink {
		FrameCount& count;
		uint32 firstArea;
	};

	// kPageScan where the kernel has both ioctls and lets this process use
	// them, kSmaps otherwise; tried once, at the first call.
	static Source Best();

	explicit MemoryMap(Source source = Best());

	// Reads the areas from maps, their sizes zero. Only counts them (the
	// areas kept stay as they were) when keep is false.
	bool ReadAreas(const Process& process, bool keep = true);
	// Reads the areas and their resident sizes; when areasRead, the areas
	// that ReadAreas kept a moment ago stand and only their sizes are read.
	// With kPageScan, the frames of the pages counted go to `frames`, in
	// the order of the areas, when it is given.
	bool ReadSample(const Process& process, bool areasRead,
		FrameSink* frames = nullptr);

	const std::vector<Area>& Areas() const { return fAreas; }
	// The mapped file's name, the kernel's name ([heap], [stack] ...) or
	// "anonymous", cut to B_OS_NAME_LENGTH - 1 characters.
	const char* Name(const Area& area) const
		{ return fNames.data() + area.name; }
	// Of the last read: the areas and the distinct executable files mapped.
	int32 AreaCount() const { return fAreaCount; }
	int32 ImageCount() const { return fImageCount; }
	// Those files, as device and inode, in order.
	const std::pair<uint64, uint64>* Images() const { return fImages.data(); }

private:
	std::shared_ptr<const FileDescriptor> File(const Process& process,
		Process::Kept which) const;
	bool ReadMappingFile(const Process& process, Process::Kept which,
		bool keep);
	bool ReadMappings(const Process& process, Process::Kept which,
		const FileDescriptor& file, bool keep, int32& count);
	// The area last asked whether it is a hugetlb one, and the answer;
	// maps is taken for PROCMAP_QUERY at the first question.
	struct HugetlbCheck {
		std::shared_ptr<const FileDescriptor> maps;
		size_t checked = SIZE_MAX;
		bool isHugetlb = false;
	};

	void AddArea(const Mapping& mapping);
	bool ReadSizes(const Process& process, FrameSink* frames);
	bool AddRun(const Process& process, const FileDescriptor& pagemap,
		const PageRun& run, size_t& first, HugetlbCheck& hugetlb,
		FrameSink* frames);
	bool ReadFrames(const Process& process, const FileDescriptor& pagemap,
		uint64 start, uint64 end, uint32 area, FrameSink& frames) const;
	bool IsHugetlb(const Process& process, HugetlbCheck& check,
		size_t index) const;

	Source fSource;
	std::vector<Area> fAreas;
	// The areas' names one after the other, each ended by a zero, each
	// kept once for a row of areas that share it.
	std::vector<char> fNames;
	int32 fAreaCount;
	int32 fImageCount;
	// Device and inode of each executable mapping of a file, for the count.
	std::vector<std::pair<uint64, uint64>> fImages;
};

}
