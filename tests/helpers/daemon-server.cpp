// daemon-server PIDFILE: a server that puts itself in the background the
// classic way, as services not built on the platform do: it forks, the
// child starts a session of its own and forks again, and both parents
// exit. The grandchild, the server, forks a worker that runs on after the
// server has gone, writes the worker's pid to PIDFILE.worker and its own to
// PIDFILE, and runs until SIGTERM ends it, leaving the pid file behind.
#include <signal.h>
#include <stdio.h>
#include <string>
#include <unistd.h>


static bool
WritePid(const std::string& path, pid_t pid)
{
	FILE* file = fopen(path.c_str(), "w");
	if (file == nullptr)
		return false;
	bool written = fprintf(file, "%d\n", (int)pid) > 0;
	return fclose(file) == 0 && written;
}


int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: daemon-server PIDFILE\n");
		return 2;
	}
	std::string pidFile = argv[1];
	pid_t child = fork();
	if (child < 0)
		return 1;
	if (child > 0)
		return 0;
	if (setsid() < 0)
		_exit(1);
	pid_t server = fork();
	if (server < 0)
		_exit(1);
	if (server > 0)
		_exit(0);

	pid_t worker = fork();
	if (worker < 0)
		_exit(1);
	if (worker == 0) {
		// Orphaned once the server has gone, and still the same program.
		for (;;)
			pause();
	}
	if (!WritePid(pidFile + ".worker", worker) || !WritePid(pidFile, getpid()))
		_exit(1);
	for (;;)
		pause();
}
