// What a registered application runs on: its platform thread, its port,
// its quit signals and, once something watches, the roster's notices.
#pragma once

#include <map>
#include <memory>

#include "linux/loop/Dispatcher.h"
#include "linux/loop/RunnerTimer.h"
#include "linux/ports/Port.h"
#include "linux/roster/RosterWatch.h"
#include "linux/support/FileDescriptor.h"

class BApplication;

namespace BPrivate {

struct Services {
	// Destroyed in reverse order: the platform thread last.
	Dispatcher dispatcher;
	// The message runners that run, by their tokens.
	std::map<int32, std::unique_ptr<RunnerTimer>> runners;
	int32 nextRunner = 0;
	// The application's flags, from its executable, as the roster knows
	// them; B_SINGLE_LAUNCH holds its claim for as long as it runs.
	uint32 flags;
	FileDescriptor launchClaim;
	// Each source goes before the descriptor it waits on.
	FileDescriptor signals;
	Dispatcher::Source signalSource;
	Dispatcher::Source outputSource;
	std::unique_ptr<Port> port;
	std::unique_ptr<RosterWatch> watch;

	// Those of the application of this process; null before it registers.
	static Services* Current();
};

}
