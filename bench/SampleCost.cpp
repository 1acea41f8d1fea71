// The CPU time of one sample as the daemon takes it, next to what the
// kernel offers for the same answer: one read of smaps_rollup, one read of
// smaps, and the floor (Floor.h). Each target is named by a signature of
// the signature table and found as the daemon finds net_server, through
// the roster. In every round each method runs once on each target in
// turn, so a noisy moment of the host falls on all of them alike; the
// median of the rounds is printed.
//
// usage: bench-sample ROUNDS SIGNATURE...
//
// Per target: "SIGNATURE areas AREAS ram BYTES floor BYTES", then
// "SIGNATURE METHOD NANOSECONDS" for sample, rollup, smaps and floor;
// -1 for a method that cannot run here.
#include <OS.h>
#include <Roster.h>

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <numeric>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "linux/support/FileDescriptor.h"
#include "Floor.h"

namespace {

enum Method {
	kSample,
	kRollup,
	kSmaps,
	kFloor,
	kMethodCount
};

const char* const kMethodNames[kMethodCount]
	= {"sample", "rollup", "smaps", "floor"};


[[noreturn]] void
Fail(const std::string& what)
{
	fprintf(stderr, "bench-sample: %s\n", what.c_str());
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


// The daemon's sample (App::Sample) without its report lines: the team's
// info, then every area's resident size summed.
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


// One read of a /proc file to its end; the text itself is not kept.
bool
ReadThrough(pid_t pid, const char* name)
{
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/%s", static_cast<int>(pid), name);
	BPrivate::FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
	if (!file.IsValid())
		return false;
	static char buffer[1 << 18];
	ssize_t count;
	while ((count = read(file.Get(), buffer, sizeof(buffer))) > 0) {
	}
	return count == 0;
}


struct Target {
	std::string signature;
	team_id team;
	Floor floor;
	std::vector<uint64_t> resident;
	bool floorWorks;
	std::vector<int64_t> times[kMethodCount];
};


// Runs one method once; its CPU time, or -1 when it failed.
int64_t
Run(Target& target, Method method)
{
	int64_t start = ThreadNanoseconds();
	bool worked = true;
	switch (method) {
		case kSample:
			Sample(target.team);
			break;
		case kRollup:
			worked = ReadThrough(target.team, "smaps_rollup");
			break;
		case kSmaps:
			worked = ReadThrough(target.team, "smaps");
			break;
		case kFloor:
			worked = target.floorWorks && target.floor.Measure(target.resident);
			break;
		default:
			break;
	}
	int64_t end = ThreadNanoseconds();
	return worked ? end - start : -1;
}


int64_t
Median(std::vector<int64_t>& values)
{
	if (values.empty()
		|| std::find(values.begin(), values.end(), -1) != values.end())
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
	int rounds = argc >= 3 ? atoi(argv[1]) : 0;
	if (rounds <= 0)
		Fail("usage: bench-sample ROUNDS SIGNATURE...");

	std::vector<Target> targets;
	targets.reserve(static_cast<size_t>(argc - 2));
	for (int i = 2; i < argc; i++) {
		team_id team = be_roster->TeamFor(argv[i]);
		if (team < 0)
			Fail(std::string("no application runs with signature ") + argv[i]);
		targets.push_back(Target{argv[i], team, Floor(team), {}, true, {}});
	}

	// A first pass that is not timed: buffers grow to their size, the
	// pages of the targets' page tables and /proc are warm, and a floor
	// the kernel refuses is said once.
	for (Target& target : targets) {
		uint64_t ram = Sample(target.team);
		target.floorWorks = target.floor.Measure(target.resident);
		if (!target.floorWorks) {
			fprintf(stderr, "bench-sample: no floor for %s: %s\n",
				target.signature.c_str(), strerror(errno));
		}
		team_info info = {};
		if (get_team_info(target.team, &info) != B_OK)
			Fail("the target " + target.signature + " has gone");
		printf("%s areas %d ram %llu floor %llu\n", target.signature.c_str(),
			static_cast<int>(info.area_count),
			static_cast<unsigned long long>(ram),
			static_cast<unsigned long long>(std::accumulate(
				target.resident.begin(), target.resident.end(),
				uint64_t(0))));
	}

	for (int round = 0; round < rounds; round++) {
		for (Target& target : targets) {
			for (int method = 0; method < kMethodCount; method++) {
				target.times[method].push_back(
					Run(target, static_cast<Method>(method)));
			}
		}
	}

	for (Target& target : targets) {
		for (int method = 0; method < kMethodCount; method++) {
			printf("%s %s %lld\n", target.signature.c_str(),
				kMethodNames[method],
				static_cast<long long>(Median(target.times[method])));
		}
	}
	return 0;
}
