// Keeps a folder busy at a steady rate, as other programs keep the
// folders of servers and pid files busy: appends a line to a log, or
// makes a file, renames it and removes it, RATE times a second, until
// SIGTERM ends it.
//
// usage: bench-churn append FILE RATE
//        bench-churn files FOLDER RATE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>
#include <unistd.h>

static void
Fail(const char* what)
{
	fprintf(stderr, "bench-churn: %s: %s\n", what, strerror(errno));
	exit(1);
}


int
main(int argc, char** argv)
{
	if (argc != 4 || (strcmp(argv[1], "append") != 0
			&& strcmp(argv[1], "files") != 0)) {
		fprintf(stderr, "usage: bench-churn append FILE RATE\n"
			"       bench-churn files FOLDER RATE\n");
		return 2;
	}
	bool append = strcmp(argv[1], "append") == 0;
	std::string where = argv[2];
	long rate = atol(argv[3]);
	if (rate <= 0)
		return 2;
	int log = -1;
	if (append) {
		log = open(where.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
			0644);
		if (log < 0)
			Fail("open");
	}
	timespec next;
	clock_gettime(CLOCK_MONOTONIC, &next);
	for (unsigned long i = 0;; i++) {
		if (append) {
			if (write(log, "a line of the log\n", 18) != 18)
				Fail("write");
		} else {
			std::string made = where + "/churn-" + std::to_string(i % 1000);
			int file = open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC
				| O_CLOEXEC, 0644);
			if (file < 0 || write(file, "x\n", 2) != 2 || close(file) != 0)
				Fail("make");
			if (rename(made.c_str(), (made + ".done").c_str()) != 0
				|| unlink((made + ".done").c_str()) != 0)
				Fail("rename");
		}
		next.tv_nsec += 1000000000 / rate;
		if (next.tv_nsec >= 1000000000) {
			next.tv_sec++;
			next.tv_nsec -= 1000000000;
		}
		while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr)
			== EINTR)
			;
	}
}
