// Follows the daemon through its restarts of net_server from outside:
// its report lines, read from its standard output through a pipe and
// timed as they arrive; the exit of every team that it reports, through a
// pidfd that becomes readable the moment the process ends; and the stamps
// (Stamp.h) of the servers ("term": the quit signal arrived) and of the
// start-up script ("script": it started, "exec": it ran the new server).
// All times are CLOCK_MONOTONIC.
//
// From the sample that finds the breach (its "RAM area size" line) to the
// script's start, the daemon asks the server to quit, the server exits,
// the daemon sees it gone and runs the script: less the server's exit
// (from "term" to the pidfd), that is the daemon's own time. From the old
// server's exit to the new team's first sample ("Team:" with the new pid),
// the daemon runs the script, which starts the server; the daemon learns
// of the launch and samples one poll interval later: less the interval
// and the script's own time (from "script" to "exec"), that is the
// daemon's again.
//
// usage: bench-restart STAMPS < daemon-output
//
// When the output ends it prints, over the restarts followed as far as
// the new team's first sample, medians in nanoseconds:
//   restarts N
//   breach_to_script_less_exit T
//   server_exit T
//   exit_to_new_sample T
//   exit_to_new_sample_own T
#include <algorithm>
#include <errno.h>
#include <fstream>
#include <map>
#include <optional>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "Stamp.h"

namespace {

// The core's poll interval: a new team's first sample comes one interval
// after the daemon starts to follow it.
const int64_t kPollInterval = 5000000000;

struct Line {
	int64_t time;
	std::string text;
};

struct StampLine {
	std::string kind;
	pid_t pid;
	int64_t time;
};


[[noreturn]] void
Fail(const char* what)
{
	fprintf(stderr, "bench-restart: %s: %s\n", what, strerror(errno));
	exit(1);
}


std::optional<pid_t>
TeamOf(const std::string& text)
{
	static const std::string kPrefix = "Team: ";
	if (text.compare(0, kPrefix.size(), kPrefix) != 0)
		return std::nullopt;
	long pid = atol(text.c_str() + kPrefix.size());
	return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}


class Follower {
public:
	Follower()
		:
		fPoll(epoll_create1(EPOLL_CLOEXEC))
	{
		if (fPoll < 0)
			Fail("cannot make an epoll instance");
		Watch(STDIN_FILENO, 0);
	}

	// Until the daemon's output ends.
	void Run()
	{
		std::string pending;
		for (;;) {
			epoll_event events[8];
			int count = epoll_wait(fPoll, events, 8, -1);
			if (count < 0 && errno == EINTR)
				continue;
			if (count < 0)
				Fail("cannot wait");
			int64_t now = MonotonicNanoseconds();
			for (int i = 0; i < count; i++) {
				pid_t pid = static_cast<pid_t>(events[i].data.u64);
				if (pid != 0) {
					Ended(pid, now);
				} else if (!ReadLines(pending, now))
					return;
			}
		}
	}

	const std::vector<Line>& Lines() const { return fLines; }
	const std::map<pid_t, int64_t>& Exits() const { return fExits; }

private:
	void Watch(int fd, pid_t pid)
	{
		epoll_event event = {};
		event.events = EPOLLIN;
		event.data.u64 = static_cast<uint64_t>(pid);
		if (epoll_ctl(fPoll, EPOLL_CTL_ADD, fd, &event) != 0)
			Fail("cannot watch");
	}

	bool ReadLines(std::string& pending, int64_t now)
	{
		char buffer[4096];
		ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
		if (count < 0 && errno == EINTR)
			return true;
		if (count < 0)
			Fail("cannot read the daemon's output");
		if (count == 0)
			return false;
		pending.append(buffer, static_cast<size_t>(count));
		size_t newline;
		while ((newline = pending.find('\n')) != std::string::npos) {
			Line line{now, pending.substr(0, newline)};
			pending.erase(0, newline + 1);
			if (std::optional<pid_t> team = TeamOf(line.text))
				Follow(*team);
			fLines.push_back(std::move(line));
		}
		return true;
	}

	void Follow(pid_t team)
	{
		if (fPidfds.count(team) != 0 || fExits.count(team) != 0)
			return;
		int pidfd = static_cast<int>(syscall(SYS_pidfd_open, team, 0));
		if (pidfd < 0) {
			// Ended before it could be held: its end is not known.
			fprintf(stderr, "bench-restart: cannot follow team %d: %s\n",
				static_cast<int>(team), strerror(errno));
			fExits[team] = -1;
			return;
		}
		fPidfds[team] = pidfd;
		Watch(pidfd, team);
	}

	void Ended(pid_t team, int64_t now)
	{
		fExits[team] = now;
		int pidfd = fPidfds[team];
		fPidfds.erase(team);
		if (epoll_ctl(fPoll, EPOLL_CTL_DEL, pidfd, NULL) != 0)
			Fail("cannot stop watching");
		close(pidfd);
	}

	int fPoll;
	std::vector<Line> fLines;
	std::map<pid_t, int> fPidfds;
	std::map<pid_t, int64_t> fExits;
};


std::vector<StampLine>
ReadStamps(const char* path)
{
	std::vector<StampLine> stamps;
	std::ifstream file(path);
	StampLine stamp;
	while (file >> stamp.kind >> stamp.pid >> stamp.time)
		stamps.push_back(stamp);
	return stamps;
}


std::optional<int64_t>
FindStamp(const std::vector<StampLine>& stamps, const char* kind,
	pid_t pid, int64_t after)
{
	for (const StampLine& stamp : stamps) {
		if (stamp.kind == kind && (pid == 0 || stamp.pid == pid)
			&& stamp.time > after)
			return stamp.time;
	}
	return std::nullopt;
}


int64_t
Median(std::vector<int64_t> values)
{
	if (values.empty())
		return -1;
	auto middle = values.begin()
		+ static_cast<std::ptrdiff_t>(values.size() / 2);
	std::nth_element(values.begin(), middle, values.end());
	return *middle;
}

}


int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: bench-restart STAMPS < daemon-output\n");
		return 2;
	}
	Follower follower;
	follower.Run();
	std::vector<StampLine> stamps = ReadStamps(argv[1]);
	const std::vector<Line>& lines = follower.Lines();
	const std::map<pid_t, int64_t>& exits = follower.Exits();

	std::vector<int64_t> ownBeforeScript, serverExit, toNewSample,
		ownToNewSample;
	pid_t team = 0;
	int64_t breach = -1;
	for (size_t i = 0; i < lines.size(); i++) {
		if (std::optional<pid_t> reported = TeamOf(lines[i].text))
			team = *reported;
		else if (lines[i].text.rfind("RAM area size: ", 0) == 0)
			breach = lines[i].time;
		if (lines[i].text != "net_server rotated" || team == 0 || breach < 0)
			continue;

		// A restart counts once the new team's first sample is reported.
		std::optional<pid_t> next;
		int64_t nextSample = -1;
		for (size_t j = i + 1; j < lines.size(); j++) {
			std::optional<pid_t> reported = TeamOf(lines[j].text);
			if (reported && *reported != team) {
				next = reported;
				nextSample = lines[j].time;
				break;
			}
		}
		auto exit = exits.find(team);
		std::optional<int64_t> term = FindStamp(stamps, "term", team, 0);
		std::optional<int64_t> script = FindStamp(stamps, "script", 0, breach);
		std::optional<int64_t> exec = next
			? FindStamp(stamps, "exec", *next, 0) : std::nullopt;
		if (exit == exits.end() || exit->second < 0 || !term || !script
			|| !exec)
			continue;
		int64_t ended = exit->second;
		serverExit.push_back(ended - *term);
		ownBeforeScript.push_back(*script - breach - (ended - *term));
		toNewSample.push_back(nextSample - ended);
		ownToNewSample.push_back(nextSample - ended - kPollInterval
			- (*exec - *script));
	}

	printf("restarts %zu\n", ownBeforeScript.size());
	printf("breach_to_script_less_exit %lld\n",
		static_cast<long long>(Median(ownBeforeScript)));
	printf("server_exit %lld\n", static_cast<long long>(Median(serverExit)));
	printf("exit_to_new_sample %lld\n",
		static_cast<long long>(Median(toNewSample)));
	printf("exit_to_new_sample_own %lld\n",
		static_cast<long long>(Median(ownToNewSample)));
	return 0;
}
