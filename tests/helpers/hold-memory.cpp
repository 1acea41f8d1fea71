// hold-memory KIND [COUNT]: sets up memory of one kind, then stops itself
// (SIGSTOP), so that its mappings and their resident pages hold still while
// they are looked at; it goes on only to end. Kinds:
//   mappings COUNT  COUNT two-page mappings, none merged, every other one
//                   written whole, the others only on their first page
//   anonymous MB    MB of anonymous memory, written
//   zero MB         MB of anonymous memory, only read: the zero page, read-only
//   shared MB       MB of a file mapped shared, written, with a child that
//                   maps and reads the same pages and stops too
//   thp MB          MB of anonymous memory in transparent huge pages
//   hugetlb MB      MB of hugetlb pages (exit status 77 when none can be had)
//   data MB         MB of a file mapped read-only and MB of anonymous memory
//                   mapped executable, both read: neither is an image
//   flicker RUNS    RUNS runs of present pages as the page scan finds them,
//                   then above them all a page that, once the helper is
//                   continued, is written and dropped again without end
// Exit status 2 for a wrong call, 1 when the memory cannot be set up.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/process/ProcIoctl.h"

namespace {

const size_t kPage = 4096;
const size_t kHugePage = 2 << 20;


void*
Map(size_t size, int protection, int flags, int fd = -1, uintptr_t at = 0)
{
	void* memory = mmap(reinterpret_cast<void*>(at), size, protection, flags,
		fd, 0);
	if (memory == MAP_FAILED) {
		fprintf(stderr, "hold-memory: mmap: %s\n", strerror(errno));
		exit(errno == ENOMEM && (flags & MAP_HUGETLB) != 0 ? 77 : 1);
	}
	return memory;
}


void
Write(void* memory, size_t size)
{
	for (size_t offset = 0; offset < size; offset += kPage)
		static_cast<volatile char*>(memory)[offset] = 1;
}


void
Read(const void* memory, size_t size)
{
	for (size_t offset = 0; offset < size; offset += kPage)
		(void)static_cast<const volatile char*>(memory)[offset];
}


void
Mappings(size_t count)
{
	// Neighbours alternate between writable and not, so none merge; their
	// pages make runs of present pages that span areas, and holes.
	for (size_t i = 0; i < count; i++) {
		void* pages = Map(2 * kPage, PROT_READ | PROT_WRITE,
			MAP_PRIVATE | MAP_ANONYMOUS);
		Write(pages, i % 2 == 0 ? 2 * kPage : kPage);
		if (i % 2 == 1 && mprotect(pages, 2 * kPage, PROT_READ) != 0) {
			perror("hold-memory: mprotect");
			exit(1);
		}
	}
}


void
Shared(size_t size)
{
	char path[] = "/tmp/hold-memory-XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0 || unlink(path) != 0 || ftruncate(fd,
		static_cast<off_t>(size)) != 0) {
		perror("hold-memory: shared file");
		exit(1);
	}
	void* memory = Map(size, PROT_READ | PROT_WRITE, MAP_SHARED, fd);
	Write(memory, size);
	pid_t child = fork();
	if (child < 0) {
		perror("hold-memory: fork");
		exit(1);
	}
	if (child == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		void* mine = Map(size, PROT_READ, MAP_SHARED, fd);
		Read(mine, size / 2);
		raise(SIGSTOP);
		_exit(0);
	}
	int status;
	if (waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) {
		fprintf(stderr, "hold-memory: the child did not stop\n");
		exit(1);
	}
}


void
Data(size_t size)
{
	char path[] = "/tmp/hold-memory-XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0 || unlink(path) != 0 || ftruncate(fd,
		static_cast<off_t>(size)) != 0) {
		perror("hold-memory: data file");
		exit(1);
	}
	Read(Map(size, PROT_READ, MAP_PRIVATE, fd), size);
	Read(Map(size, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS), size);
}


void
HugePages(size_t size)
{
	// Aligned to a huge page, so that all of it can be made of them.
	char* memory = static_cast<char*>(Map(size + kHugePage,
		PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS));
	char* aligned = reinterpret_cast<char*>(
		(reinterpret_cast<uintptr_t>(memory) + kHugePage - 1)
			& ~(kHugePage - 1));
	if (madvise(aligned, size, MADV_HUGEPAGE) != 0) {
		perror("hold-memory: madvise");
		exit(1);
	}
	Write(aligned, size);
}


// The runs of present pages below `end`, but the zero page, split where
// huge pages begin or end, as the platform's page scan takes them.
size_t
CountRuns(int pagemap, uintptr_t end)
{
	using namespace BPrivate;
	static PageRun runs[1 << 14];
	PageScanArgs scan = {};
	scan.size = sizeof(scan);
	scan.start = kPage;
	scan.end = end;
	scan.runs = reinterpret_cast<uintptr_t>(runs);
	scan.runCount = sizeof(runs) / sizeof(runs[0]);
	scan.categoryInverted = kPageIsZeroPfn;
	scan.categoryMask = kPageIsPresent | kPageIsZeroPfn;
	scan.returnMask = kPageIsHuge;
	int count = ioctl(pagemap, kPageMapScan, &scan);
	if (count < 0 || static_cast<size_t>(count) == scan.runCount) {
		perror("hold-memory: PAGEMAP_SCAN");
		exit(1);
	}
	return static_cast<size_t>(count);
}


// The end of the highest mapping in user space.
uintptr_t
HighestEnd()
{
	FILE* maps = fopen("/proc/self/maps", "r");
	if (maps == nullptr) {
		perror("hold-memory: maps");
		exit(1);
	}
	uintptr_t highest = 0;
	char line[512];
	while (fgets(line, sizeof(line), maps) != nullptr) {
		unsigned long start, end;
		if (sscanf(line, "%lx-%lx", &start, &end) == 2
			&& start < (uintptr_t(1) << 47) && end > highest)
			highest = end;
	}
	fclose(maps);
	return highest;
}


void
Flicker(size_t wanted)
{
	int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
	if (pagemap < 0) {
		perror("hold-memory: pagemap");
		exit(1);
	}
	// Apart from the highest mapping, so as not to join it.
	uintptr_t at = HighestEnd() + 16 * kPage;
	volatile char* top = static_cast<volatile char*>(Map(kPage,
		PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS
			| MAP_FIXED_NOREPLACE, -1, at));
	// Runs added or taken away one at a time: two pages of which the first
	// is written, each below the last.
	void* added[4096];
	size_t addedCount = 0;
	for (size_t runs; (runs = CountRuns(pagemap, at)) != wanted;) {
		if (runs < wanted && addedCount < 4096) {
			added[addedCount] = Map(2 * kPage, PROT_READ | PROT_WRITE,
				MAP_PRIVATE | MAP_ANONYMOUS);
			Write(added[addedCount++], kPage);
		} else if (runs > wanted && addedCount > 0) {
			if (munmap(added[--addedCount], 2 * kPage) != 0) {
				perror("hold-memory: munmap");
				exit(1);
			}
		} else {
			fprintf(stderr, "hold-memory: %zu runs, not %zu\n", runs, wanted);
			exit(1);
		}
	}
	raise(SIGSTOP);
	for (;;) {
		top[0] = 1;
		if (madvise(const_cast<char*>(top), kPage, MADV_DONTNEED) != 0) {
			perror("hold-memory: madvise");
			exit(1);
		}
	}
}

}


int
main(int argc, char** argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: hold-memory KIND COUNT\n");
		return 2;
	}
	const char* kind = argv[1];
	size_t count = strtoul(argv[2], nullptr, 10);
	size_t megabytes = count << 20;
	if (strcmp(kind, "mappings") == 0)
		Mappings(count);
	else if (strcmp(kind, "anonymous") == 0)
		Write(Map(megabytes, PROT_READ | PROT_WRITE,
			MAP_PRIVATE | MAP_ANONYMOUS), megabytes);
	else if (strcmp(kind, "zero") == 0) {
		void* memory = Map(megabytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS);
		Read(memory, megabytes);
	} else if (strcmp(kind, "shared") == 0)
		Shared(megabytes);
	else if (strcmp(kind, "thp") == 0)
		HugePages(megabytes);
	else if (strcmp(kind, "data") == 0)
		Data(megabytes);
	else if (strcmp(kind, "flicker") == 0)
		Flicker(count);
	else if (strcmp(kind, "hugetlb") == 0)
		Write(Map(megabytes, PROT_READ | PROT_WRITE,
			MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB), megabytes);
	else {
		fprintf(stderr, "hold-memory: unknown kind %s\n", kind);
		return 2;
	}
	raise(SIGSTOP);
	return 0;
}
