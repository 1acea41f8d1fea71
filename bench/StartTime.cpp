// Times the daemon's start: from its exec to its first report, less the
// poll interval after which that report comes, for each boot volume named,
// each daemon started a moment after the one before so that their starts
// never overlap, and all waited for together. Each is stopped once it has
// reported.
//
// usage: bench-start-time DAEMON LIMIT INTERVAL_NS VOLUME...
//
// Prints one line per volume, in order: "VOLUME NANOSECONDS".
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "Stamp.h"

namespace {

// Apart enough that one start is over before the next begins.
const int64_t kSpacing = 400000000;
const int kTimeoutMs = 60000;


[[noreturn]] void
Fail(const char* what)
{
	fprintf(stderr, "bench-start-time: %s: %s\n", what, strerror(errno));
	exit(1);
}


struct Start {
	std::string volume;
	pid_t pid = -1;
	int output = -1;
	int64_t started = 0;
	int64_t reported = -1;
	std::string pending;
};


void
Launch(Start& start, const char* daemon, const char* limit)
{
	int pipes[2];
	if (pipe2(pipes, O_CLOEXEC) != 0)
		Fail("pipe");
	start.started = MonotonicNanoseconds();
	start.pid = fork();
	if (start.pid < 0)
		Fail("fork");
	if (start.pid == 0) {
		if (dup2(pipes[1], STDOUT_FILENO) < 0
			|| setenv("BEOS_BOOT_VOLUME", start.volume.c_str(), 1) != 0)
			_exit(127);
		execl(daemon, daemon, limit, static_cast<char*>(nullptr));
		_exit(127);
	}
	close(pipes[1]);
	start.output = pipes[0];
}


// Reads what the daemon wrote; true once its first report has come.
bool
ReadReport(Start& start)
{
	char buffer[4096];
	ssize_t size = read(start.output, buffer, sizeof(buffer));
	if (size <= 0) {
		if (size < 0 && errno == EINTR)
			return false;
		fprintf(stderr, "bench-start-time: the daemon for %s ended\n",
			start.volume.c_str());
		exit(1);
	}
	int64_t now = MonotonicNanoseconds();
	start.pending.append(buffer, static_cast<size_t>(size));
	if (start.pending.compare(0, 5, "Team:") == 0
		|| start.pending.find("\nTeam:") != std::string::npos) {
		start.reported = now;
		return true;
	}
	return false;
}

}


int
main(int argc, char** argv)
{
	if (argc < 5) {
		fprintf(stderr, "usage: bench-start-time DAEMON LIMIT INTERVAL_NS "
			"VOLUME...\n");
		return 2;
	}
	int64_t interval = atoll(argv[3]);
	std::vector<Start> starts;
	for (int i = 4; i < argc; i++)
		starts.push_back(Start{argv[i], -1, -1, 0, -1, std::string()});

	int64_t first = MonotonicNanoseconds();
	size_t launched = 0, done = 0;
	while (done < starts.size()) {
		int64_t now = MonotonicNanoseconds();
		if (launched < starts.size()
			&& now >= first + int64_t(launched) * kSpacing) {
			Launch(starts[launched], argv[1], argv[2]);
			launched++;
			continue;
		}
		std::vector<pollfd> waiting;
		std::vector<Start*> of;
		for (size_t i = 0; i < launched; i++) {
			if (starts[i].reported < 0) {
				waiting.push_back(pollfd{starts[i].output, POLLIN, 0});
				of.push_back(&starts[i]);
			}
		}
		int timeout = launched < starts.size()
			? int((first + int64_t(launched) * kSpacing - now) / 1000000) + 1
			: kTimeoutMs;
		int ready = poll(waiting.data(), waiting.size(), timeout);
		if (ready < 0 && errno != EINTR)
			Fail("poll");
		if (ready == 0 && launched == starts.size()) {
			fprintf(stderr, "bench-start-time: no report in time\n");
			return 1;
		}
		for (size_t i = 0; i < waiting.size(); i++) {
			if (waiting[i].revents == 0 || !ReadReport(*of[i]))
				continue;
			kill(of[i]->pid, SIGTERM);
			waitpid(of[i]->pid, nullptr, 0);
			close(of[i]->output);
			done++;
		}
	}
	for (const Start& start : starts) {
		printf("%s %lld\n", start.volume.c_str(),
			(long long)(start.reported - start.started - interval));
	}
	return 0;
}
