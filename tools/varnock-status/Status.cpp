/*
 * Turns one daemon's figures, with what the host says of its processes, into lines of text, some
 * marked as problems. DescribeDaemon reads only the view it is given, so the clock and the process
 * lookups must be settled before the call. A daemon that does not run yields one line; otherwise
 * server, sample, restarts and staleness follow in that order.
 */
#include "Status.h"

#include <algorithm>
#include <stdio.h>
#include <time.h>

using BPrivate::Figures;
using BPrivate::kFailed;
using BPrivate::kRotated;

std::string
FormatTime(double seconds)
{
	time_t whole = static_cast<time_t>(seconds);
	tm utc;
	char text[40];
	// Either call can fail, on a year that does not fit or text too long for the buffer, and the
	// time then reads "?".
	if (gmtime_r(&whole, &utc) == nullptr
		|| strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &utc) == 0)
		return "?";
	return text;
}


namespace {

std::string
Age(double seconds)
{
	char text[32];
	// A sample stamped later than now, as after the clock is set back, shows as "0.0 s".
	snprintf(text, sizeof(text), "%.1f s", seconds < 0 ? 0 : seconds);
	return text;
}

}


std::vector<Line>
DescribeDaemon(const DaemonView& view)
{
	const Figures& figures = view.figures;
	std::vector<Line> lines;
	std::string who = view.name + ": ";
	if (!view.daemonRuns) {
		lines.push_back(Line{true, who + "the daemon (pid "
			+ std::to_string(figures.daemon) + ") does not run; its file "
			+ view.file + " was left behind when it ended"});
		return lines;
	}
	lines.push_back(Line{false, who + "daemon pid "
		+ std::to_string(figures.daemon) + ", started "
		+ FormatTime(figures.startTime)});

	bool watched = figures.team > 0;
	if (!watched) {
		lines.push_back(Line{true, who + "no server is watched"});
	} else if (view.serverCommand.empty()) {
		lines.push_back(Line{false, who + "server pid "
			+ std::to_string(figures.team) + ", which has ended"});
	} else {
		lines.push_back(Line{false, who + "server pid "
			+ std::to_string(figures.team) + ": " + view.serverCommand});
	}

	if (figures.lastSample > 0) {
		// A limit of 0 would divide by zero. The division rounds down, so 999 of 1000 bytes gives
		// 99%.
		unsigned long long percent = figures.limit == 0 ? 0
			: figures.ramSize * 100 / figures.limit;
		lines.push_back(Line{false, who + "last sample "
			+ Age(view.now - figures.lastSample) + " ago: RAM "
			+ std::to_string(figures.ramSize) + " of the limit "
			+ std::to_string(figures.limit) + " bytes ("
			+ std::to_string(percent) + "%)"});
	} else {
		lines.push_back(Line{false, who + "no sample yet; the limit is "
			+ std::to_string(figures.limit) + " bytes"});
	}

	uint64 rotated = figures.restarts[kRotated][0]
		+ figures.restarts[kRotated][1];
	uint64 failed = figures.restarts[kFailed][0]
		+ figures.restarts[kFailed][1];
	lines.push_back(Line{false, who + "restarts: " + std::to_string(rotated)
		+ " rotated (" + std::to_string(figures.restarts[kRotated][0])
		+ " for the limit, " + std::to_string(figures.restarts[kRotated][1])
		+ " for the message), " + std::to_string(failed) + " failed"});
	double lastRotated = figures.lastRestart[kRotated];
	double lastFailed = figures.lastRestart[kFailed];
	if (lastRotated > 0 || lastFailed > 0) {
		// A time of 0 means no such restart; equal times count as rotated.
		bool failedLast = lastFailed > lastRotated;
		lines.push_back(Line{failedLast, who + "last restart "
			+ FormatTime(failedLast ? lastFailed : lastRotated)
			+ (failedLast ? ": failed" : ": rotated")});
	}

	// A server is sampled from when the daemon started or the server did,
	// whichever came later.
	double since = std::max(std::max(figures.lastSample, figures.startTime),
		view.serverStarted);
	// With a last sample at 1100 and a server started at 1200, figures turn stale only after 1230.
	if (watched && !view.serverCommand.empty()
		&& view.now - since > kStaleAfter) {
		lines.push_back(Line{true, who + "figures are stale: no sample for "
			+ Age(view.now - since) + " while the server runs"});
	}
	return lines;
}
