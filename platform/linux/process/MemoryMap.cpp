#include "linux/process/MemoryMap.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "linux/process/Proc.h"
#include "linux/process/ProcIoctl.h"
#include "linux/support/Warn.h"

namespace BPrivate {

namespace {

// Runs taken per PAGEMAP_SCAN call; the kernel collects as many at a time.
const size_t kRunsPerScan = 512;
// Pagemap entries read at a time for the frames of a run.
const size_t kEntriesPerRead = 512;
// User space lies below; [vsyscall], above, is the kernel's page, out of the
// scan's reach, and smaps counts nothing of it either.
const uint64 kKernelHalf = uint64(1) << 63;


uint64
PageSize()
{
	static const uint64 size = static_cast<uint64>(sysconf(_SC_PAGESIZE));
	return size;
}


// Said once per process, not at every sample: the process's memory cannot
// be read while it runs (another user's, to a process without the right to
// trace it). Nothing is said of a process that has ended.
void
ReportUnreadable(const Process& process, const char* file, int error)
{
	static std::mutex lock;
	// The start time of the process last said per pid: the processes of a
	// tree are read one after the other at every sample.
	static std::map<pid_t, uint64>& reported = *new std::map<pid_t, uint64>;
	if (error == ESRCH || process.HasEnded())
		return;
	std::lock_guard<std::mutex> guard(lock);
	auto [said, added] = reported.try_emplace(process.Pid(),
		process.StartTime());
	if (!added && said->second == process.StartTime())
		return;
	said->second = process.StartTime();
	std::string pid = std::to_string(process.Pid());
	Warn("the memory of team " + pid + " cannot be read (/proc/" + pid + "/"
		+ file + ": " + strerror(error) + "); its areas are left out");
}


const char*
FileName(Process::Kept which)
{
	switch (which) {
		case Process::Kept::kMaps:
			return "maps";
		case Process::Kept::kSmaps:
			return "smaps";
		default:
			return "pagemap";
	}
}


}


MemoryMap::Source
MemoryMap::Best()
{
	static const Source source = [] {
		// Both ioctls tried on a page of this process's own stack.
		char local;
		uint64 page = reinterpret_cast<uintptr_t>(&local) & ~(PageSize() - 1);
		FileDescriptor pagemap(open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
		FileDescriptor maps(open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
		PageRun run;
		PageScanArgs scan = {};
		scan.size = sizeof(scan);
		scan.start = page;
		scan.end = page + PageSize();
		scan.runs = reinterpret_cast<uintptr_t>(&run);
		scan.runCount = 1;
		scan.categoryMask = kPageIsPresent;
		AreaQuery query = {};
		query.size = sizeof(query);
		query.queryAddress = page;
		bool works = pagemap.IsValid() && maps.IsValid()
			&& ioctl(pagemap.Get(), kPageMapScan, &scan) >= 0
			&& ioctl(maps.Get(), kProcMapQuery, &query) == 0;
		return works ? Source::kPageScan : Source::kSmaps;
	}();
	return source;
}


MemoryMap::MemoryMap(Source source)
	:
	fSource(source),
	fAreaCount(0),
	fImageCount(0)
{
}


bool
MemoryMap::ReadAreas(const Process& process, bool keep)
{
	return ReadMappingFile(process, Process::Kept::kMaps, keep);
}


bool
MemoryMap::ReadSample(const Process& process, bool areasRead,
	FrameSink* frames)
{
	if (fSource != Source::kPageScan)
		return ReadMappingFile(process, Process::Kept::kSmaps, true);
	return (areasRead || ReadAreas(process)) && ReadSizes(process, frames);
}


// The file of the process's memory that it keeps; its fault said.
std::shared_ptr<const FileDescriptor>
MemoryMap::File(const Process& process, Process::Kept which) const
{
	std::shared_ptr<const FileDescriptor> file = process.KeptFile(which);
	if (file == nullptr) {
		int error = errno;
		ReportUnreadable(process, FileName(which), error);
	}
	return file;
}


bool
MemoryMap::ReadMappingFile(const Process& process, Process::Kept which,
	bool keep)
{
	std::shared_ptr<const FileDescriptor> file = File(process, which);
	int32 count = 0;
	if (file == nullptr || !ReadMappings(process, which, *file, keep, count))
		return false;
	// A running process maps something: kept files that show nothing hold
	// the memory it had before it ran another program.
	if (count == 0 && !process.HasEnded()) {
		process.ForgetMemoryFiles();
		file = File(process, which);
		if (file == nullptr || !ReadMappings(process, which, *file, keep,
				count))
			return false;
	}
	std::sort(fImages.begin(), fImages.end());
	fImageCount = static_cast<int32>(std::unique(fImages.begin(),
		fImages.end()) - fImages.begin());
	fAreaCount = count;
	return true;
}


bool
MemoryMap::ReadMappings(const Process& process, Process::Kept which,
	const FileDescriptor& file, bool keep, int32& count)
{
	if (keep) {
		fAreas.clear();
		fNames.clear();
	}
	fImages.clear();
	count = 0;
	LineReader reader(file.Get());
	std::string_view line;
	Mapping mapping;
	uint64 bytes;
	while (reader.Next(line)) {
		if (ParseMappingLine(line, mapping)) {
			count++;
			if (mapping.inode != 0
				&& (mapping.protection & B_EXECUTE_AREA) != 0)
				fImages.emplace_back(mapping.device, mapping.inode);
			if (keep)
				AddArea(mapping);
		} else if (keep && !fAreas.empty()
			&& (fSource == Source::kProportional
				? ParseProportionalLine(line, bytes)
				: ParseResidentLine(line, bytes)))
			fAreas.back().residentBytes = bytes;
	}
	if (reader.Failed()) {
		ReportUnreadable(process, FileName(which), reader.Error());
		return false;
	}
	return true;
}


void
MemoryMap::AddArea(const Mapping& mapping)
{
	std::string_view name = mapping.path;
	if (name.empty())
		name = "anonymous";
	else if (name[0] == '/')
		name = name.substr(name.rfind('/') + 1);
	// [heap], [stack], [vdso] ... as they are.
	name = name.substr(0, B_OS_NAME_LENGTH - 1);

	Area& area = fAreas.emplace_back();
	area.start = mapping.start;
	area.end = mapping.end;
	area.residentBytes = 0;
	area.protection = mapping.protection;
	if (fAreas.size() > 1) {
		uint32 previous = fAreas[fAreas.size() - 2].name;
		if (name == std::string_view(fNames.data() + previous)) {
			area.name = previous;
			return;
		}
	}
	area.name = static_cast<uint32>(fNames.size());
	fNames.insert(fNames.end(), name.begin(), name.end());
	fNames.push_back('\0');
}


bool
MemoryMap::ReadSizes(const Process& process, FrameSink* frames)
{
	for (Area& area : fAreas)
		area.residentBytes = 0;
	auto last = std::find_if(fAreas.rbegin(), fAreas.rend(),
		[](const Area& area) { return area.start < kKernelHalf; });
	if (last == fAreas.rend())
		return true;

	std::shared_ptr<const FileDescriptor> pagemap
		= File(process, Process::Kept::kPagemap);
	if (pagemap == nullptr)
		return false;
	HugetlbCheck hugetlb;

	PageRun runs[kRunsPerScan];
	PageScanArgs scan = {};
	scan.size = sizeof(scan);
	scan.start = fAreas.front().start;
	scan.end = last->end;
	scan.runs = reinterpret_cast<uintptr_t>(runs);
	scan.runCount = kRunsPerScan;
	// Present pages but the shared zero page (its bit inverted, then
	// required), as smaps counts them; pure PFN mappings the kernel skips.
	// Huge pages come apart, as those of hugetlb areas are among them.
	scan.categoryInverted = kPageIsZeroPfn;
	scan.categoryMask = kPageIsPresent | kPageIsZeroPfn;
	scan.returnMask = kPageIsHuge;
	// The first area that the runs still to come may overlap.
	size_t first = 0;
	for (;;) {
		int count = ioctl(pagemap->Get(), kPageMapScan, &scan);
		if (count < 0) {
			int error = errno;
			ReportUnreadable(process, "pagemap", error);
			return false;
		}
		for (int i = 0; i < count; i++) {
			if (!AddRun(process, *pagemap, runs[i], first, hugetlb, frames))
				return false;
		}
		// A call that fills fewer runs than it has room for has walked the
		// whole range. Its walkEnd can be stale after the kernel's own
		// restarts, and resuming there would count pages twice.
		if (static_cast<size_t>(count) < kRunsPerScan)
			return true;
		scan.start = std::max<uint64>(scan.walkEnd, runs[count - 1].end);
		if (scan.start >= scan.end)
			return true;
	}
}


// Splits a run across the areas it overlaps, from `first` on, which moves
// past the areas that end before it; huge pages of hugetlb areas are not
// counted.
bool
MemoryMap::AddRun(const Process& process, const FileDescriptor& pagemap,
	const PageRun& run, size_t& first, HugetlbCheck& hugetlb,
	FrameSink* frames)
{
	while (first < fAreas.size() && fAreas[first].end <= run.start)
		first++;
	bool huge = (run.categories & kPageIsHuge) != 0;
	for (size_t index = first;
			index < fAreas.size() && fAreas[index].start < run.end; index++) {
		Area& area = fAreas[index];
		if (huge && IsHugetlb(process, hugetlb, index))
			continue;
		uint64 start = std::max<uint64>(run.start, area.start);
		uint64 end = std::min<uint64>(run.end, area.end);
		area.residentBytes += end - start;
		if (frames != nullptr && !ReadFrames(process, pagemap, start, end,
				static_cast<uint32>(index), *frames))
			return false;
	}
	return true;
}


// The frames of the present pages from start to end, as pagemap has them
// now; a page gone meanwhile is left out.
bool
MemoryMap::ReadFrames(const Process& process, const FileDescriptor& pagemap,
	uint64 start, uint64 end, uint32 area, FrameSink& frames) const
{
	uint64 entries[kEntriesPerRead];
	uint64 page = start / PageSize();
	uint64 endPage = end / PageSize();
	while (page < endPage) {
		size_t count = std::min<uint64>(kEntriesPerRead, endPage - page);
		ssize_t bytes = pread(pagemap.Get(), entries, count * sizeof(uint64),
			static_cast<off_t>(page * sizeof(uint64)));
		if (bytes < static_cast<ssize_t>(sizeof(uint64))) {
			int error = bytes < 0 ? errno : EIO;
			ReportUnreadable(process, "pagemap", error);
			return false;
		}
		size_t read = static_cast<size_t>(bytes) / sizeof(uint64);
		for (size_t i = 0; i < read; i++) {
			if ((entries[i] & kEntryPresent) != 0) {
				frames.count.Add(frames.firstArea + area,
					entries[i] & kEntryFrame);
			}
		}
		page += read;
	}
	return true;
}


// Hugetlb areas are the ones whose pages are larger than the base page;
// smaps counts their pages apart, not as Rss. Asked once for each area in
// turn.
bool
MemoryMap::IsHugetlb(const Process& process, HugetlbCheck& check,
	size_t index) const
{
	if (check.checked == index)
		return check.isHugetlb;
	check.checked = index;
	if (check.maps == nullptr)
		check.maps = File(process, Process::Kept::kMaps);
	AreaQuery query = {};
	query.size = sizeof(query);
	query.queryAddress = fAreas[index].start;
	check.isHugetlb = check.maps != nullptr
		&& ioctl(check.maps->Get(), kProcMapQuery, &query) == 0
		&& query.areaPageSize > PageSize();
	return check.isHugetlb;
}

}
