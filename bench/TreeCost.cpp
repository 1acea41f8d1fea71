// The CPU time of one sample of a tree (memory=tree) as the daemon takes
// it, next to the tree's floor (TreeFloor.h). Each target is named by a
// signature of the signature table and found through the roster. In every
// round each method runs once on each target in turn, so that a noisy
// moment of the host falls on both alike; the median of the rounds is
// printed.
//
// usage: bench-tree ROUNDS SIGNATURE...
//
// Per target: "SIGNATURE members N ram BYTES floor BYTES", then
// "SIGNATURE METHOD NANOSECONDS" for sample and floor; -1 for a method that
// cannot run here.
#include <OS.h>
#include <Roster.h>

#include <algorithm>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>
#include <vector>

#include "TreeFloor.h"

namespace {

[[noreturn]] void
Fail(const std::string& what)
{
	fprintf(stderr, "bench-tree: %s\n", what.c_str());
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


// The daemon's sample (App::Sample) without its report lines.
uint64
Sample(team_id team)
{
	team_info teamInfo = {};
	get_team_info(team, &teamInfo);
	uint64 total = 0;
	int32 cookie = 0;
	area_info areaInfo;
	while (get_next_area_info(team, &cookie, &areaInfo) == B_OK)
		total += areaInfo.ram_size;
	return total;
}


int64_t
Median(std::vector<int64_t>& values)
{
	if (values.empty()
		|| std::find(values.begin(), values.end(), -1) != values.end())
		return -1;
	auto middle = values.begin() + static_cast<long>(values.size() / 2);
	std::nth_element(values.begin(), middle, values.end());
	return *middle;
}


struct Target {
	std::string signature;
	team_id team;
	TreeFloor floor;
	bool floorWorks;
	std::vector<int64_t> sample;
	std::vector<int64_t> floorTimes;
};

}


int
main(int argc, char** argv)
{
	int rounds = argc >= 3 ? atoi(argv[1]) : 0;
	if (rounds <= 0)
		Fail("usage: bench-tree ROUNDS SIGNATURE...");

	std::vector<Target> targets;
	targets.reserve(static_cast<size_t>(argc - 2));
	for (int i = 2; i < argc; i++) {
		team_id team = be_roster->TeamFor(argv[i]);
		if (team < 0)
			Fail(std::string("no application runs with signature ") + argv[i]);
		targets.push_back(Target{argv[i], team, TreeFloor(team), true, {}, {}});
	}

	// A first pass that is not timed: buffers grow, the members' files are
	// opened and kept, and the totals of both are printed.
	for (Target& target : targets) {
		uint64 ram = Sample(target.team);
		uint64_t floor = 0;
		target.floorWorks = target.floor.Measure(floor);
		if (!target.floorWorks) {
			fprintf(stderr, "bench-tree: no floor for %s: %s\n",
				target.signature.c_str(), strerror(errno));
		}
		printf("%s members %zu ram %llu floor %llu\n",
			target.signature.c_str(), target.floor.MemberCount(),
			static_cast<unsigned long long>(ram),
			static_cast<unsigned long long>(floor));
	}

	for (int round = 0; round < rounds; round++) {
		for (Target& target : targets) {
			int64_t start = ThreadNanoseconds();
			Sample(target.team);
			int64_t sampled = ThreadNanoseconds();
			uint64_t floor;
			bool worked = target.floorWorks && target.floor.Measure(floor);
			int64_t end = ThreadNanoseconds();
			target.sample.push_back(sampled - start);
			target.floorTimes.push_back(worked ? end - sampled : -1);
		}
	}

	for (Target& target : targets) {
		printf("%s sample %lld\n", target.signature.c_str(),
			static_cast<long long>(Median(target.sample)));
		printf("%s floor %lld\n", target.signature.c_str(),
			static_cast<long long>(Median(target.floorTimes)));
	}
	return 0;
}
