// What varnock-status makes of a daemon's figures and of the processes
// they name: which facts it says, and which are problems.
#include <gtest/gtest.h>

#include <functional>

#include "Status.h"

using namespace BPrivate;

namespace {

// 2027-01-03 18:15:00 UTC.
const double kNow = 1799000100;

// Builds the view that both tests start from: a server up for an hour, sampled two seconds ago,
// its last restart a rotation. It has to stay free of problems, since the rows of SaysEachProblem
// list only what their own change brings about.
DaemonView
Healthy()
{
	DaemonView view;
	view.name = "Varnock@web";
	view.file = "/run/varnock-metrics/varnock@web.prom";
	view.now = kNow;
	view.daemonRuns = true;
	view.serverCommand = "/usr/bin/python3 leaky.py 18080";
	view.serverStarted = kNow - 3600;
	Figures& figures = view.figures;
	figures.daemon = 812;
	// 200 shifted left by 20 is 209715200 bytes, and the RAM figure below, 50 shifted the same
	// way, is 52428800: the 25% that the first test expects.
	figures.limit = 200ull << 20;
	figures.startTime = kNow - 3600;
	figures.team = 4242;
	figures.ramSize = 50ull << 20;
	figures.lastSample = kNow - 2;
	figures.restarts[kRotated][B_RESTART_FOR_LIMIT] = 2;
	figures.restarts[kRotated][B_RESTART_FOR_MESSAGE] = 1;
	figures.lastRestart[kRotated] = kNow - 600;
	return view;
}

// Keeps the order of the lines, so a row that expects several problems would have to list them in
// the order they are said.
std::vector<std::string>
Problems(const std::vector<Line>& lines)
{
	std::vector<std::string> problems;
	for (const Line& line : lines) {
		if (line.problem)
			problems.push_back(line.text);
	}
	return problems;
}

}


TEST(StatusTest, SaysEachFactOfADaemonAtWork)
{
	std::vector<Line> lines = DescribeDaemon(Healthy());
	std::vector<std::string> texts;
	for (const Line& line : lines)
		texts.push_back(line.text);
	EXPECT_EQ(texts, (std::vector<std::string>{
		"Varnock@web: daemon pid 812, started 2027-01-03 17:15:00 UTC",
		"Varnock@web: server pid 4242: /usr/bin/python3 leaky.py 18080",
		"Varnock@web: last sample 2.0 s ago: RAM 52428800 of the limit "
			"209715200 bytes (25%)",
		"Varnock@web: restarts: 3 rotated (2 for the limit, 1 for the "
			"message), 0 failed",
		"Varnock@web: last restart 2027-01-03 18:05:00 UTC: rotated"}));
	EXPECT_TRUE(Problems(lines).empty());
}


TEST(StatusTest, SaysEachProblem)
{
	struct Row {
		const char* name;
		std::function<void(DaemonView&)> change;
		std::vector<std::string> problems;
	};
	const std::vector<Row> rows = {
		{"the daemon is gone", [](DaemonView& view) {
			view.daemonRuns = false; }, {"Varnock@web: the daemon (pid 812) "
			"does not run; its file /run/varnock-metrics/varnock@web.prom was "
			"left behind when it ended"}},
		{"no server", [](DaemonView& view) {
			// No server means both: no team and an empty command line.
			view.figures.team = -1;
			view.serverCommand.clear(); },
			{"Varnock@web: no server is watched"}},
		{"the last restart failed", [](DaemonView& view) {
			view.figures.restarts[kFailed][B_RESTART_FOR_LIMIT] = 1;
			view.figures.lastRestart[kFailed] = kNow - 60; },
			{"Varnock@web: last restart 2027-01-03 18:14:00 UTC: failed"}},
		{"a failed restart before the last rotation", [](DaemonView& view) {
			// This failure is 900 s old and the rotation of Healthy() 600 s, so the later one, the
			// rotation, counts as the last restart and nothing is a problem.
			view.figures.restarts[kFailed][B_RESTART_FOR_LIMIT] = 1;
			view.figures.lastRestart[kFailed] = kNow - 900; }, {}},
		{"stale while the server runs", [](DaemonView& view) {
			view.figures.lastSample = kNow - 31; },
			{"Varnock@web: figures are stale: no sample for 31.0 s while the "
			"server runs"}},
		{"a sample 30 s old is not yet stale", [](DaemonView& view) {
			// With the row above, this brackets the limit: 29.9 s passes and 31 s does not.
			view.figures.lastSample = kNow - 29.9; }, {}},
		{"never sampled since a start long ago", [](DaemonView& view) {
			// With no sample at all the age is counted from the start, 3600 s ago, not from time
			// 0.
			view.figures.lastSample = 0; },
			{"Varnock@web: figures are stale: no sample for 3600.0 s while "
			"the server runs"}},
		{"an old sample of a server that has just started",
			[](DaemonView& view) {
			view.figures.lastSample = kNow - 900;
			// The sample is 900 s old, but the server has run for only 4 s and is not yet due one.
			view.serverStarted = kNow - 4; }, {}},
		{"an old sample of a server that has ended", [](DaemonView& view) {
			view.figures.lastSample = kNow - 900;
			view.serverCommand.clear(); }, {}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// A fresh view for each row, so that no change carries over to the next.
		DaemonView view = Healthy();
		row.change(view);
		EXPECT_EQ(Problems(DescribeDaemon(view)), row.problems);
	}
}
