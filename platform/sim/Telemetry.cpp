// The telemetry calls of the simulated world, recorded as lines that a
// story can compare.
#include <Telemetry.h>

#include <string>

#include "SimWorld.h"

using Sim::World;

using std::to_string;


// Each call is turned into one line of text and handed to the World singleton, so a story sees
// what the daemon reported, in words. The wording and the spaces are what gets compared, so
// changing either changes the lines that stories must expect.
void
telemetry_started(uint64 limit, team_id team)
{
	World::Get().AddTelemetry("started limit " + to_string(limit)
		+ " watching " + to_string(team));
}


void
telemetry_watching(team_id team)
{
	World::Get().AddTelemetry("watching " + to_string(team));
}


void
telemetry_sampled(team_id team, int32 imageCount, int32 areaCount,
	uint64 ramSize)
{
	World::Get().AddTelemetry("sampled " + to_string(team) + " images "
		+ to_string(imageCount) + " areas " + to_string(areaCount) + " ram "
		+ to_string(ramSize));
}


void
telemetry_restart_requested(restart_reason reason)
{
	// Whatever is not B_RESTART_FOR_LIMIT reads as "message".
	World::Get().AddTelemetry(std::string("restart for ")
		+ (reason == B_RESTART_FOR_LIMIT ? "limit" : "message"));
}


void
telemetry_quit_timed_out(team_id team)
{
	World::Get().AddTelemetry("quit timed out " + to_string(team));
}


void
telemetry_restarted(team_id oldTeam, team_id newTeam, bool rotated,
	int scriptResult, int scriptError)
{
	// The errno is added only for a script result of -1: 7, 9, true, 0, 5 gives "restarted 7 -> 9
	// rotated script 0".
	World::Get().AddTelemetry("restarted " + to_string(oldTeam) + " -> "
		+ to_string(newTeam) + (rotated ? " rotated" : " failed")
		+ " script " + to_string(scriptResult)
		+ (scriptResult == -1 ? " errno " + to_string(scriptError) : ""));
}


void
telemetry_second_server(team_id team)
{
	World::Get().AddTelemetry("second server " + to_string(team));
}
