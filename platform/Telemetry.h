// What the application tells the platform of its work, one call per event,
// for those who watch it from outside the host: the platform keeps the
// figures where a monitoring system reads them, and gives the next system
// log entry the figures behind it.
#pragma once

#include <OS.h>

// Why a restart was asked for.
enum restart_reason {
	B_RESTART_FOR_LIMIT,
	B_RESTART_FOR_MESSAGE
};

// The application has started with this limit, in bytes, watching this
// team (-1 for none).
void telemetry_started(uint64 limit, team_id team);
// The team now watched; -1 when none is.
void telemetry_watching(team_id team);
// A sample of the watched team.
void telemetry_sampled(team_id team, int32 imageCount, int32 areaCount,
	uint64 ramSize);
// A restart begins, for this reason.
void telemetry_restart_requested(restart_reason reason);
// The team did not quit in time and a kill was tried.
void telemetry_quit_timed_out(team_id team);
// A restart has ended: the team before it and the one after (-1 for none),
// whether it went as it should, and what system returned for the start-up
// script with errno after it.
void telemetry_restarted(team_id oldTeam, team_id newTeam, bool rotated,
	int scriptResult, int scriptError);
// A second instance of the watched server was warned about.
void telemetry_second_server(team_id team);
