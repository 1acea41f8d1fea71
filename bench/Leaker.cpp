// A target for the benchmark: holds a given number of memory mappings in
// all and a block of the given size, every page of them present, until it
// is told to quit.
//
// usage: bench-leaker MAPPINGS MEGABYTES [ignore-term]
//
// Prints "ready AREAS" (its mappings as /proc counts them) once its memory
// is set up. SIGTERM ends it at once, or with ignore-term not at all; with
// BENCH_STAMPS set, the moment the signal arrives is stamped there first
// ("term").
#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Stamp.h"

static const StampFile* sStamps;
static bool sIgnoreTerm;


static void
Fail(const char* what)
{
	fprintf(stderr, "bench-leaker: %s: %s\n", what, strerror(errno));
	exit(1);
}


static void
Quit(int)
{
	sStamps->Stamp("term", getpid());
	if (!sIgnoreTerm)
		_exit(0);
}


static void
Usage()
{
	fprintf(stderr, "usage: bench-leaker MAPPINGS MEGABYTES [ignore-term]\n");
	exit(2);
}


static long
Number(const char* text)
{
	char* end;
	errno = 0;
	long value = strtol(text, &end, 10);
	if (*text == '\0' || *end != '\0' || errno != 0 || value < 0
		|| value > 1000000)
		Usage();
	return value;
}


// Lines of /proc/self/maps, read without allocating: a buffer that malloc
// mapped for the text would be counted too.
static long
CountMappings()
{
	int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		Fail("cannot open /proc/self/maps");
	char buffer[65536];
	long lines = 0;
	ssize_t count;
	while ((count = read(fd, buffer, sizeof(buffer))) > 0)
		lines += static_cast<long>(
			std::count(buffer, buffer + count, '\n'));
	if (count < 0)
		Fail("cannot read /proc/self/maps");
	close(fd);
	return lines;
}


static void*
MapPresent(size_t size)
{
	void* memory = mmap(NULL, size, PROT_READ | PROT_WRITE,
		MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (memory == MAP_FAILED)
		Fail("cannot map memory");
	memset(memory, 0x5a, size);
	return memory;
}


// Adds mappings of one present page each until there are `total`: a run
// of pages that alternate between read-write and read-only, so that no two
// neighbours merge, between two inaccessible guard pages that keep the run
// from merging with whatever lies next to it.
static void
AddMappings(long total)
{
	long wanted = total - CountMappings() - 2;
	if (wanted <= 0)
		return;
	size_t pages = static_cast<size_t>(wanted);
	size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	char* run = static_cast<char*>(MapPresent((pages + 2) * pageSize));
	if (mprotect(run, pageSize, PROT_NONE) != 0
		|| mprotect(run + (pages + 1) * pageSize, pageSize, PROT_NONE) != 0)
		Fail("cannot make guard pages");
	for (size_t page = 2; page <= pages; page += 2) {
		if (mprotect(run + page * pageSize, pageSize, PROT_READ) != 0)
			Fail("cannot split the mappings");
	}
}


int
main(int argc, char** argv)
{
	if (argc == 4 && strcmp(argv[3], "ignore-term") == 0)
		sIgnoreTerm = true;
	else if (argc != 3)
		Usage();
	long mappings = Number(argv[1]);
	long megabytes = Number(argv[2]);

	static const StampFile stamps;
	sStamps = &stamps;
	struct sigaction action = {};
	action.sa_handler = Quit;
	if (sigaction(SIGTERM, &action, NULL) != 0)
		Fail("cannot handle SIGTERM");

	if (megabytes > 0)
		MapPresent(static_cast<size_t>(megabytes) << 20);
	AddMappings(mappings);

	printf("ready %ld\n", CountMappings());
	if (fflush(stdout) != 0)
		Fail("cannot say it is ready");
	for (;;)
		pause();
}
