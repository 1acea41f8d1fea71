// The telemetry calls on Linux: the figures kept, the metrics file written
// again at each call that changes them and removed at exit, and the figures
// of a restart or a second server kept for the log entry that follows.
#include <Telemetry.h>

#include <mutex>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "linux/host/BootVolume.h"
#include "linux/support/SayOnce.h"
#include "linux/telemetry/LogEvents.h"
#include "linux/telemetry/MetricsFile.h"
#include "linux/telemetry/MetricsText.h"

using namespace BPrivate;

namespace {

// Never destroyed: the file is removed at exit, after static objects may
// have gone.
std::mutex& sLock = *new std::mutex;
Figures sFigures;
LogEvent sPending;
restart_reason sReason = B_RESTART_FOR_MESSAGE;
MetricsFile* sFile = nullptr;


double
Now()
{
	timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	return static_cast<double>(now.tv_sec)
		+ static_cast<double>(now.tv_nsec) / 1e9;
}


void
RemoveAtExit()
{
	std::lock_guard<std::mutex> guard(sLock);
	sFile->Remove();
}


// With the lock held.
void
WriteFigures()
{
	// Nothing is formatted for a folder that was refused.
	if (sFile != nullptr && sFile->IsWritable())
		sFile->Write(FormatMetrics(sFigures, InstanceName()));
}

}


void
telemetry_started(uint64 limit, team_id team)
{
	std::lock_guard<std::mutex> guard(sLock);
	sFigures.daemon = getpid();
	sFigures.limit = limit;
	sFigures.team = team;
	sFigures.startTime = Now();
	if (sFile == nullptr) {
		sFile = new MetricsFile(InstanceName());
		if (atexit(RemoveAtExit) != 0) {
			SayOnce("cannot arrange the metrics file's removal at "
				"exit; no metrics are written");
			delete sFile;
			sFile = nullptr;
		}
	}
	WriteFigures();
}


void
telemetry_watching(team_id team)
{
	std::lock_guard<std::mutex> guard(sLock);
	sFigures.team = team;
	WriteFigures();
}


void
telemetry_sampled(team_id team, int32 imageCount, int32 areaCount,
	uint64 ramSize)
{
	std::lock_guard<std::mutex> guard(sLock);
	sFigures.team = team;
	sFigures.imageCount = imageCount;
	sFigures.areaCount = areaCount;
	sFigures.ramSize = ramSize;
	sFigures.lastSample = Now();
	WriteFigures();
}


void
telemetry_restart_requested(restart_reason reason)
{
	std::lock_guard<std::mutex> guard(sLock);
	sReason = reason;
}


void
telemetry_quit_timed_out(team_id)
{
	std::lock_guard<std::mutex> guard(sLock);
	sFigures.quitTimeouts++;
	WriteFigures();
}


void
telemetry_restarted(team_id oldTeam, team_id newTeam, bool rotated,
	int scriptResult, int scriptError)
{
	std::lock_guard<std::mutex> guard(sLock);
	RestartResult result = rotated ? kRotated : kFailed;
	sFigures.restarts[result][sReason]++;
	sFigures.lastRestart[result] = Now();
	sFigures.team = newTeam;
	sPending = LogEvent();
	sPending.kind = rotated ? LogEvent::kRotated : LogEvent::kFailed;
	sPending.oldTeam = oldTeam;
	sPending.newTeam = newTeam;
	sPending.ramSize = sFigures.ramSize;
	sPending.limit = sFigures.limit;
	sPending.reason = sReason;
	sPending.scriptStatus = ScriptStatus(scriptResult, scriptError);
	// The next restart is the message's unless the limit asks for it.
	sReason = B_RESTART_FOR_MESSAGE;
	WriteFigures();
}


void
telemetry_second_server(team_id team)
{
	std::lock_guard<std::mutex> guard(sLock);
	sFigures.secondServers++;
	sPending = LogEvent();
	sPending.kind = LogEvent::kSecondServer;
	sPending.secondTeam = team;
	sPending.team = sFigures.team;
	WriteFigures();
}


namespace BPrivate {

LogEvent
TakeLogEvent()
{
	std::lock_guard<std::mutex> guard(sLock);
	LogEvent event = sPending;
	sPending = LogEvent();
	return event;
}

}
