// The least a platform can be: the kit's backend over a table of running
// applications that a test fills in, recording what the kit sends them.
// The kit's tests link it against the kit alone.
#pragma once

#include <Message.h>
#include <OS.h>

#include <map>
#include <string>
#include <vector>

namespace Fake {

struct Delivery {
	team_id team;
	BMessage message;
};

struct Machine {
	team_id currentTeam = 10;
	// Running applications by signature; a BApplication adds itself under
	// the current team.
	std::map<std::string, team_id> applications;
	std::vector<Delivery> deliveries;
	int32 memoryReturns = 0;

	// The one machine, emptied.
	static Machine& Reset();
};

}
