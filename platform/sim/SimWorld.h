// The simulated platform: teams, areas, the roster, message runners, the
// shell and the system log of an imaginary machine, on a virtual clock.
// Everything happens on the calling thread, in a fixed order, so a test
// can tell a story ("net_server runs at 70 MB; 5 seconds later it grows")
// and check exactly what the application did.
#pragma once

#include <Message.h>
#include <Messenger.h>
#include <OS.h>

#include "kit/RunnerPost.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class BApplication;

namespace Sim {

const bigtime_t kSecond = 1000000;
const uint32 kMegabyte = 1024 * 1024;

struct LogEntry {
	int priority;
	std::string text;
};

// A message that reached a simulated team (not the application under test).
struct Delivery {
	bigtime_t when;
	team_id team;
	uint32 what;
};

class World {
public:
	// The one world, reset to an empty machine at time 0.
	static World& Get();
	void Reset();

	bigtime_t Now() const { return fNow; }

	// Runs the action when the clock reaches the time (at once, in order of
	// scheduling, among actions due at the same time).
	void At(bigtime_t when, std::function<void()> action);
	void After(bigtime_t delay, std::function<void()> action);
	// The loop aborts when it would have to wait past this time: a test that
	// never tells the application to quit fails instead of running for ever.
	void SetHorizon(bigtime_t when) { fHorizon = when; }

	// Starts a team with one area per entry, sized in bytes of RAM. With a
	// signature the team is an application: the roster knows it and
	// watchers get a launch notice.
	team_id Launch(const char* signature, std::vector<uint32> areaRam);
	void SetAreaRam(team_id team, std::vector<uint32> areaRam);
	// Ends the team now; watchers get a quit notice for an application.
	void End(team_id team);
	bool IsRunning(team_id team) const;
	// How long the team takes to end after a quit request; nullopt: never.
	void SetQuitDelay(team_id team, std::optional<bigtime_t> delay);
	// How long the team lingers after kill_team; nullopt: the kill is
	// refused (B_NOT_ALLOWED).
	void SetKillDelay(team_id team, std::optional<bigtime_t> delay);
	// How long each get_team_info takes: the clock moves on this much in
	// the call, as in one that reads much of the team, and the answer is
	// the team as it is then. 0 unless set.
	void SetTeamInfoCost(bigtime_t cost) { fTeamInfoCost = cost; }
	// Launches with no "be:team", as a faulty roster might.
	void PostNoticeWithoutTeam(const char* signature);

	// What system() does for this exact command, besides recording it.
	void OnCommand(const std::string& command, std::function<void()> effect);
	// What system() returns for this exact command, after its effect: a
	// wait status, or -1 with errno set to `error`. Unset: 0 for a command
	// with an effect, the shell's 127 (not found) for any other.
	void SetCommandResult(const std::string& command, int result,
		int error = 0);

	team_id ApplicationTeam() const { return fAppTeam; }
	const std::vector<std::string>& Commands() const { return fCommands; }
	const std::vector<LogEntry>& Log() const { return fLog; }
	// The application's telemetry calls, one line each, and its log
	// entries among them ("log PRIORITY TEXT"), in order: for instance
	// "sampled 3 images 1 areas 2 ram 1048576".
	const std::vector<std::string>& Telemetry() const { return fTelemetry; }
	const std::vector<Delivery>& Deliveries() const { return fDeliveries; }
	// The teams kill_team was called on, refused kills included.
	const std::vector<team_id>& Killed() const { return fKilled; }
	int32 SnoozeCount() const { return fSnoozeCount; }
	int32 RunnerCount() const { return static_cast<int32>(fRunners.size()); }
	int32 WatcherCount() const { return static_cast<int32>(fWatchers.size()); }

	// Platform side, called by the simulated kits.
	void RegisterApplication(BApplication* app, const char* signature);
	void UnregisterApplication();
	void WaitForEvent();
	void Snooze(bigtime_t duration);
	team_id TeamFor(const char* signature) const;
	bool IsApplication(team_id team) const;
	status_t Deliver(team_id team, const BMessage& message);
	void StartWatching(const BMessenger& target, uint32 mask);
	void StopWatching(const BMessenger& target);
	int32 StartRunner(const BMessenger& target, const BMessage& message,
		bigtime_t interval, int32 count);
	void StopRunner(int32 token);
	status_t GetTeamInfo(team_id team, team_info* info);
	status_t GetNextAreaInfo(team_id team, int32* cookie,
		area_info* info) const;
	status_t Kill(team_id team);
	int RunCommand(const char* command);
	void AddLogEntry(int priority, std::string text);
	void AddTelemetry(std::string call);

private:
	struct Team {
		std::string signature;
		std::vector<uint32> areaRam;
		std::optional<bigtime_t> quitDelay = 0;
		std::optional<bigtime_t> killDelay = 0;
		bool quitRequested = false;
	};
	struct Watcher {
		BMessenger target;
		uint32 mask;
	};
	struct Runner {
		BMessenger target;
		BMessage message;
		bigtime_t interval;
		int32 left;
		BPrivate::RunnerPost post;
	};
	void Notify(uint32 what, team_id team, const std::string& signature,
		bool withTeam = true);
	void ScheduleTick(int32 token, bigtime_t when);
	void AdvanceTo(bigtime_t when);
	void RunNextEvent();
	void CheckHorizon(bigtime_t when) const;

	bigtime_t fNow = 0;
	bigtime_t fHorizon = 0;
	uint64 fSequence = 0;
	std::multimap<std::pair<bigtime_t, uint64>, std::function<void()>>
		fEvents;
	std::map<team_id, Team> fTeams;
	team_id fNextTeam = 0;
	team_id fAppTeam = -1;
	BApplication* fApp = NULL;
	std::vector<Watcher> fWatchers;
	std::map<int32, Runner> fRunners;
	int32 fNextRunner = 1;
	std::map<std::string, std::function<void()>> fCommandEffects;
	std::map<std::string, std::pair<int, int>> fCommandResults;
	std::vector<std::string> fCommands;
	std::vector<LogEntry> fLog;
	std::vector<std::string> fTelemetry;
	std::vector<Delivery> fDeliveries;
	std::vector<team_id> fKilled;
	int32 fSnoozeCount = 0;
	bigtime_t fTeamInfoCost = 0;
};

}
