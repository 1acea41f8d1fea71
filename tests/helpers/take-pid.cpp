// take-pid PROGRAM [ARGS...] -- NEWCOMER [ARGS...]: starts PROGRAM and
// prints its pid; the moment it ends, reaps it and starts NEWCOMER under the
// same pid (through /proc/sys/kernel/ns_last_pid, so root only), prints
// that pid and exits, leaving the newcomer running. Exit status 3 when the
// pid could not be taken, 77 when pids cannot be chosen here.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static const char* const kLastPid = "/proc/sys/kernel/ns_last_pid";


static pid_t
Start(char** argv)
{
	pid_t pid = fork();
	if (pid == 0) {
		execvp(argv[0], argv);
		_exit(127);
	}
	return pid;
}


// Forks until the child gets the pid; other processes of the machine may
// take it first, so this tries a while. Returns the exit status to end with.
static int
StartAs(pid_t wanted, char** argv)
{
	char last[32];
	int length = snprintf(last, sizeof(last), "%d", (int)wanted - 1);
	for (int attempt = 0; attempt < 2000; attempt++) {
		int fd = open(kLastPid, O_WRONLY);
		if (fd < 0 || write(fd, last, length) != length) {
			fprintf(stderr, "take-pid: cannot choose pids here (%s)\n",
				strerror(errno));
			if (fd >= 0)
				close(fd);
			return 77;
		}
		close(fd);
		pid_t pid = fork();
		if (pid == 0) {
			if (getpid() == wanted)
				execvp(argv[0], argv);
			_exit(0);
		}
		if (pid == wanted)
			return 0;
		if (pid > 0)
			waitpid(pid, nullptr, 0);
	}
	fprintf(stderr, "take-pid: pid %d went to another process\n", (int)wanted);
	return 3;
}


int
main(int argc, char** argv)
{
	int split = 1;
	while (split < argc && strcmp(argv[split], "--") != 0)
		split++;
	if (split == 1 || split + 1 >= argc) {
		fprintf(stderr, "usage: take-pid PROGRAM [ARGS...] -- NEWCOMER "
			"[ARGS...]\n");
		return 2;
	}
	argv[split] = nullptr;
	pid_t first = Start(argv + 1);
	if (first < 0)
		return 1;
	printf("%d\n", (int)first);
	fflush(stdout);
	waitpid(first, nullptr, 0);
	int status = StartAs(first, argv + split + 1);
	if (status != 0)
		return status;
	printf("%d\n", (int)first);
	fflush(stdout);
	return 0;
}
