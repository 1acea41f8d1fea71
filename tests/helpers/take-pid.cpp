// take-pid PROGRAM [ARGS...] -- NEWCOMER [ARGS...]: starts PROGRAM and
// prints its pid; the moment it ends, reaps it and starts NEWCOMER under the
// same pid (root only), prints that pid and exits, leaving the newcomer
// running. Exit status 3 when the pid could not be taken, 77 when pids
// cannot be chosen here.
#include <errno.h>
#include <linux/sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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


// Starts the newcomer under exactly that pid (clone3 with set_tid, which
// needs the privilege to choose pids). Returns the exit status to end with.
static int
StartAs(pid_t wanted, char** argv)
{
	clone_args arguments = {};
	arguments.exit_signal = SIGCHLD;
	arguments.set_tid = reinterpret_cast<uintptr_t>(&wanted);
	arguments.set_tid_size = 1;
	long pid = syscall(SYS_clone3, &arguments, sizeof(arguments));
	if (pid == 0) {
		execvp(argv[0], argv);
		_exit(127);
	}
	if (pid == wanted)
		return 0;
	fprintf(stderr, "take-pid: cannot start a process as pid %d (%s)\n",
		(int)wanted, strerror(errno));
	return errno == EPERM || errno == ENOSYS ? 77 : 3;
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
