#include "linux/process/TreeMemory.h"

#include <algorithm>
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include "linux/process/ProcIoctl.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

namespace {

uint64
PageSize()
{
	static const uint64 size = static_cast<uint64>(sysconf(_SC_PAGESIZE));
	return size;
}


// Whether pagemap shows this process frames: the entry of a page of its
// own stack, present as it runs, names one.
bool
FramesShown()
{
	char local = 0;
	uint64 page = reinterpret_cast<uintptr_t>(&local) / PageSize();
	FileDescriptor pagemap(open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
	uint64 entry = 0;
	return pagemap.IsValid()
		&& pread(pagemap.Get(), &entry, sizeof(entry),
			static_cast<off_t>(page * sizeof(entry)))
			== static_cast<ssize_t>(sizeof(entry))
		&& (entry & kEntryFrame) != 0;
}

}


TreeMemory::Counting
TreeMemory::Best()
{
	static const Counting counting
		= MemoryMap::Best() == MemoryMap::Source::kPageScan && FramesShown()
			? Counting::kFrames : Counting::kProportional;
	return counting;
}


TreeMemory::TreeMemory(Counting counting)
	:
	fCounting(counting),
	fFirstArea(1, 0),
	fImageCount(0),
	fFrames(PageSize())
{
}


bool
TreeMemory::ReadAreas(const std::shared_ptr<Process>& root)
{
	fTree.Find(root);
	const std::vector<std::shared_ptr<Process>>& members = fTree.Members();
	// Every member keeps its files open, as the root does: a sample opens
	// none but those of new members.
	while (fMaps.size() < members.size())
		fMaps.emplace_back(MapSource());
	fRead.assign(members.size(), false);
	fFirstArea.assign(1, 0);
	fImages.clear();
	for (size_t member = 0; member < members.size(); member++) {
		MemoryMap& map = fMaps[member];
		bool read = map.ReadAreas(*members[member]);
		AddMemberAreas(member, read);
		if (read)
			fImages.insert(fImages.end(), map.Images(),
				map.Images() + map.ImageCount());
	}
	std::sort(fImages.begin(), fImages.end());
	fImageCount = static_cast<int32>(std::unique(fImages.begin(),
		fImages.end()) - fImages.begin());
	return fRead[0];
}


bool
TreeMemory::ReadSample(const std::shared_ptr<Process>& root, bool areasRead)
{
	if (!areasRead && !ReadAreas(root))
		return false;
	const std::vector<std::shared_ptr<Process>>& members = fTree.Members();
	if (fCounting == Counting::kFrames) {
		// The areas that ReadAreas found stand; one whose process ended
		// meanwhile counts what was read of it.
		fFrames.Begin(fFirstArea.back());
		for (size_t member = 0; member < members.size(); member++) {
			MemoryMap::FrameSink sink{fFrames,
				static_cast<uint32>(fFirstArea[member])};
			if (fRead[member] && !fMaps[member].ReadSample(*members[member],
					true, &sink) && member == 0)
				return false;
		}
		return fRead[0];
	}

	// smaps is read anew, its areas in place of those that maps showed,
	// each with its Pss as its size.
	fFirstArea.assign(1, 0);
	for (size_t member = 0; member < members.size(); member++) {
		AddMemberAreas(member, fRead[member]
			&& fMaps[member].ReadSample(*members[member], true));
	}
	return fRead[0];
}


uint64
TreeMemory::Counted(size_t index) const
{
	const char* name;
	return fCounting == Counting::kFrames ? fFrames.Counted(index)
		: AreaAt(index, &name).residentBytes;
}


const Area&
TreeMemory::AreaAt(size_t index, const char** name) const
{
	size_t member = static_cast<size_t>(std::upper_bound(fFirstArea.begin(),
		fFirstArea.end(), index) - fFirstArea.begin() - 1);
	const MemoryMap& map = fMaps[member];
	const Area& area = map.Areas()[index - fFirstArea[member]];
	*name = map.Name(area);
	return area;
}


MemoryMap::Source
TreeMemory::MapSource() const
{
	return fCounting == Counting::kFrames ? MemoryMap::Source::kPageScan
		: MemoryMap::Source::kProportional;
}


// The member's areas follow those before it in the walk; none when they
// could not be read.
void
TreeMemory::AddMemberAreas(size_t member, bool read)
{
	fRead[member] = read;
	size_t count = read ? fMaps[member].Areas().size() : 0;
	fFirstArea.push_back(fFirstArea.back() + count);
}

}
