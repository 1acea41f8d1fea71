// Idle processes on the host, as a large host has: forks N children that
// wait, each ending with this process, then says "ready" and waits for
// SIGTERM.
//
// usage: bench-idle N
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

int
main(int argc, char** argv)
{
	long count = argc == 2 ? atol(argv[1]) : -1;
	if (count < 0) {
		fprintf(stderr, "usage: bench-idle N\n");
		return 2;
	}
	pid_t parent = getpid();
	for (long child = 0; child < count; child++) {
		pid_t pid = fork();
		if (pid < 0) {
			perror("bench-idle: fork");
			return 1;
		}
		if (pid == 0) {
			if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
				_exit(1);
			for (;;)
				pause();
		}
	}
	printf("ready\n");
	fflush(stdout);
	for (;;)
		pause();
}
