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
// Exit status 2 for a wrong call, 1 when the memory cannot be set up.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const size_t kPage = 4096;
const size_t kHugePage = 2 << 20;


void*
Map(size_t size, int protection, int flags, int fd = -1)
{
	void* memory = mmap(nullptr, size, protection, flags, fd, 0);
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
	if (fd < 0 || unlink(path) != 0 || ftruncate(fd, size) != 0) {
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
	if (fd < 0 || unlink(path) != 0 || ftruncate(fd, size) != 0) {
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
