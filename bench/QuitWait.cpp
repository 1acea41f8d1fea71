// The daemon's wait for a server that ignores the quit request, from
// outside, and what each of its checks cost before they were cheap.
//
// usage: bench-quitwait cost ROUNDS PID...
//        bench-quitwait wait STAMPS DAEMON:TARGET...
//
// cost: the median CPU time of a full get_team_info of each process, over
// ROUNDS calls. The pids are bound to no team here, so that each call
// opens its process anew and reads all of it, as every check of the wait
// did. Prints "PID check NANOSECONDS".
//
// wait: follows each target from the quit signal's arrival (its "term"
// stamp, Stamp.h) to its exit (through a pidfd, readable the moment it
// ends), and the CPU time of all of its daemon's threads (schedstat) over
// that span. Prints "TARGET kill NANOSECONDS share FRACTION" once all have
// ended: the time from the stamp to the exit, and the daemon's share of a
// core from the moment the stamp was seen to the exit.
#include <OS.h>

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fstream>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "Stamp.h"

namespace {

// How long the wait may take in all before the measure gives up.
const int64_t kGiveUpAfter = 120000000000;
// How often the stamps are looked at.
const int kStampCheckMilliseconds = 10;


[[noreturn]] void
Fail(const std::string& what)
{
	fprintf(stderr, "bench-quitwait: %s\n", what.c_str());
	exit(1);
}


int64_t
ThreadNanoseconds()
{
	timespec now;
	if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
		Fail(std::string("cannot read the thread's CPU time: ")
			+ strerror(errno));
	return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}


void
Cost(int rounds, char** pids, int count)
{
	for (int i = 0; i < count; i++) {
		team_id team = atoi(pids[i]);
		std::vector<int64_t> times;
		for (int round = 0; round < rounds; round++) {
			team_info info;
			int64_t start = ThreadNanoseconds();
			if (get_team_info(team, &info) != B_OK)
				Fail(std::string("no process ") + pids[i]);
			times.push_back(ThreadNanoseconds() - start);
		}
		auto middle = times.begin()
			+ static_cast<std::ptrdiff_t>(times.size() / 2);
		std::nth_element(times.begin(), middle, times.end());
		printf("%d check %lld\n", static_cast<int>(team),
			static_cast<long long>(*middle));
	}
}


// The CPU time of all threads of a process so far.
int64_t
ProcessNanoseconds(pid_t pid)
{
	std::string folder = "/proc/" + std::to_string(pid) + "/task";
	DIR* tasks = opendir(folder.c_str());
	if (tasks == NULL)
		Fail("cannot list " + folder + ": " + strerror(errno));
	int64_t sum = 0;
	while (dirent* entry = readdir(tasks)) {
		if (entry->d_name[0] == '.')
			continue;
		std::ifstream schedstat(folder + "/" + entry->d_name + "/schedstat");
		long long nanoseconds;
		if (schedstat >> nanoseconds)
			sum += nanoseconds;
	}
	closedir(tasks);
	return sum;
}


// When the stamps file says the quit signal reached the target; -1 while
// it does not.
int64_t
TermStamp(const char* stamps, pid_t target)
{
	std::ifstream file(stamps);
	std::string kind;
	long long pid, time;
	while (file >> kind >> pid >> time) {
		if (kind == "term" && pid == target)
			return time;
	}
	return -1;
}


struct Follow {
	pid_t daemon;
	pid_t target;
	int pidfd;
	int64_t term = -1;
	int64_t seen = -1;
	int64_t seenCpu = 0;
	int64_t exit = -1;
	int64_t exitCpu = 0;
};


void
Wait(const char* stamps, char** pairs, int count)
{
	std::vector<Follow> follows;
	for (int i = 0; i < count; i++) {
		int daemon, target;
		if (sscanf(pairs[i], "%d:%d", &daemon, &target) != 2)
			Fail(std::string("not DAEMON:TARGET: ") + pairs[i]);
		int pidfd = static_cast<int>(syscall(SYS_pidfd_open, target, 0));
		if (pidfd < 0)
			Fail("cannot open process " + std::to_string(target) + ": "
				+ strerror(errno));
		follows.push_back(Follow{daemon, target, pidfd});
	}

	int64_t start = MonotonicNanoseconds();
	size_t ended = 0;
	while (ended < follows.size()) {
		if (MonotonicNanoseconds() - start > kGiveUpAfter)
			Fail("a target was not killed in time");
		std::vector<pollfd> waited;
		for (const Follow& follow : follows) {
			waited.push_back(pollfd{follow.exit < 0 ? follow.pidfd : -1,
				POLLIN, 0});
		}
		int ready = poll(waited.data(), waited.size(),
			kStampCheckMilliseconds);
		if (ready < 0 && errno != EINTR)
			Fail(std::string("poll: ") + strerror(errno));
		for (size_t i = 0; i < follows.size(); i++) {
			Follow& follow = follows[i];
			if (follow.exit < 0 && (waited[i].revents & POLLIN) != 0) {
				follow.exit = MonotonicNanoseconds();
				follow.exitCpu = ProcessNanoseconds(follow.daemon);
				ended++;
			}
			if (follow.seen < 0 && follow.exit < 0) {
				follow.term = TermStamp(stamps, follow.target);
				if (follow.term >= 0) {
					follow.seen = MonotonicNanoseconds();
					follow.seenCpu = ProcessNanoseconds(follow.daemon);
				}
			}
		}
	}

	for (const Follow& follow : follows) {
		if (follow.seen < 0)
			Fail("target " + std::to_string(follow.target)
				+ " ended before the quit signal reached it");
		printf("%d kill %lld share %.5f\n", static_cast<int>(follow.target),
			static_cast<long long>(follow.exit - follow.term),
			static_cast<double>(follow.exitCpu - follow.seenCpu)
				/ static_cast<double>(follow.exit - follow.seen));
		close(follow.pidfd);
	}
}

}


int
main(int argc, char** argv)
{
	if (argc >= 4 && strcmp(argv[1], "cost") == 0 && atoi(argv[2]) > 0)
		Cost(atoi(argv[2]), argv + 3, argc - 3);
	else if (argc >= 4 && strcmp(argv[1], "wait") == 0)
		Wait(argv[2], argv + 3, argc - 3);
	else {
		fprintf(stderr, "usage: bench-quitwait cost ROUNDS PID...\n"
			"       bench-quitwait wait STAMPS DAEMON:TARGET...\n");
		return 2;
	}
	return 0;
}
