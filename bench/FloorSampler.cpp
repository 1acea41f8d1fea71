// The floor (Floor.h) as a sampler: every 5 seconds it takes the floor's
// sample of one process, sleeping in between, as the daemon samples its
// server, so that the two can be measured alike from outside, each cycle
// starting cold after the sleep.
//
// usage: bench-floor-sampler PID
//
// Takes its first sample at once, then one every 5 seconds until it is
// ended; prints nothing, and fails (status 1) when a sample cannot be
// taken.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vector>

#include "Floor.h"

static const time_t kInterval = 5;


int
main(int argc, char** argv)
{
	char* end;
	long pid = argc == 2 ? strtol(argv[1], &end, 10) : 0;
	if (argc != 2 || *end != '\0' || pid <= 0) {
		fprintf(stderr, "usage: bench-floor-sampler PID\n");
		return 2;
	}

	Floor floor(static_cast<pid_t>(pid));
	std::vector<uint64_t> resident;
	timespec next;
	clock_gettime(CLOCK_MONOTONIC, &next);
	for (;;) {
		if (!floor.Measure(resident)) {
			fprintf(stderr, "bench-floor-sampler: cannot sample %ld: %s\n",
				pid, strerror(errno));
			return 1;
		}
		next.tv_sec += kInterval;
		int error;
		while ((error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next,
				NULL)) == EINTR) {
		}
		if (error != 0) {
			fprintf(stderr, "bench-floor-sampler: cannot sleep: %s\n",
				strerror(error));
			return 1;
		}
	}
}
