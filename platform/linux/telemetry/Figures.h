// What the application has told of its work so far, as the metrics file
// shows it, and the figures behind the next system log entry.
#pragma once

#include <SupportDefs.h>
#include <Telemetry.h>

#include <string>
#include <sys/types.h>

namespace BPrivate {

enum RestartResult { kRotated, kFailed };

struct Figures {
	pid_t daemon = 0;
	uint64 limit = 0;
	double startTime = 0;
	// The watched team, -1 for none.
	team_id team = -1;
	// The last report's figures, and when it was taken (0: none yet).
	int32 imageCount = 0;
	int32 areaCount = 0;
	uint64 ramSize = 0;
	double lastSample = 0;
	// Restarts by result and reason, and when the last of each result
	// ended (0: none yet).
	uint64 restarts[2][2] = {};
	double lastRestart[2] = {};
	uint64 quitTimeouts = 0;
	uint64 secondServers = 0;
};

// What a system log entry is about, with the figures behind it.
struct LogEvent {
	enum Kind { kOther, kRotated, kFailed, kSecondServer };
	Kind kind = kOther;
	team_id oldTeam = -1;
	team_id newTeam = -1;
	uint64 ramSize = 0;
	uint64 limit = 0;
	restart_reason reason = B_RESTART_FOR_MESSAGE;
	std::string scriptStatus;
	// The second server, and the one watched meanwhile.
	team_id secondTeam = -1;
	team_id team = -1;
};

// The start-up script's end in a word or two: "exit 0", "signal 9",
// "timeout" (not returned within the platform's bound) or "error ENOENT"
// (it could not be run).
std::string ScriptStatus(int result, int error);

}
