// What varnock-status says of one daemon, from its metrics file and what
// the host says of the processes it names.
#pragma once

#include <string>
#include <vector>

#include "linux/telemetry/Figures.h"

// A sample older than this, of a server that runs, is stale: the daemon
// has stopped sampling. It covers a restart's wait for the server's end.
const double kStaleAfter = 30;

struct DaemonView {
	// "Varnock" or "Varnock@NAME", and the file it was read from.
	std::string name;
	std::string file;
	BPrivate::Figures figures;
	double now = 0;
	bool daemonRuns = false;
	// The watched server's command line, and when it started; empty when
	// it does not run.
	std::string serverCommand;
	double serverStarted = 0;
};

struct Line {
	bool problem;
	std::string text;
};

std::vector<Line> DescribeDaemon(const DaemonView& view);

// A time as "YYYY-MM-DD HH:MM:SS UTC".
std::string FormatTime(double seconds);
