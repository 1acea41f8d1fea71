/*
 * Plays an imaginary machine on a virtual clock that moves only when the application waits,
 * snoozes or asks for team information at a cost. Each of these runs the due events from one
 * queue, ordered by time and then by scheduling, and the events end teams, tick message runners
 * and run a test's own actions. Teams that come and go send notices to the watchers, and the
 * application's kills, commands, messages to teams and log entries are recorded for the test. A
 * wait with no event left, or one past the horizon, aborts the process.
 */
#include "SimWorld.h"

#include <AppDefs.h>
#include <Application.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace Sim {

static const team_id kFirstTeam = 100;
static const bigtime_t kDefaultHorizon = 3600 * kSecond;
static const size_t kPageSize = 4096;


World&
World::Get()
{
	// A default-built World has horizon 0 and no application team, so the first call resets it.
	// The constructor could not do this, since Reset builds a World itself.
	static World world;
	static bool initialized = false;
	if (!initialized) {
		initialized = true;
		world.Reset();
	}
	return world;
}


void
World::Reset()
{
	*this = World();
	fHorizon = kDefaultHorizon;
	fNextTeam = kFirstTeam;
	// The application gets team 100 and the first launched team 101. Its signature stays empty
	// until RegisterApplication, so the roster does not know it before then.
	fAppTeam = fNextTeam++;
	fTeams[fAppTeam] = Team();
}


void
World::At(bigtime_t when, std::function<void()> action)
{
	// A time already past becomes now, so the clock never runs backwards for it: at 5 s, an action
	// asked for at 3 s runs at 5 s, after those already queued for then.
	fEvents.emplace(std::make_pair(when < fNow ? fNow : when, fSequence++),
		std::move(action));
}


void
World::After(bigtime_t delay, std::function<void()> action)
{
	At(fNow + delay, std::move(action));
}


team_id
World::Launch(const char* signature, std::vector<uint32> areaRam)
{
	team_id team = fNextTeam++;
	Team& entry = fTeams[team];
	entry.signature = signature != NULL ? signature : "";
	entry.areaRam = std::move(areaRam);
	// The team is complete in the table before the notice goes out, so a watcher that looks it up
	// finds it.
	if (!entry.signature.empty())
		Notify(B_SOME_APP_LAUNCHED, team, entry.signature);
	return team;
}


void
World::SetAreaRam(team_id team, std::vector<uint32> areaRam)
{
	auto found = fTeams.find(team);
	if (found != fTeams.end())
		found->second.areaRam = std::move(areaRam);
}


void
World::End(team_id team)
{
	// An unknown team is ignored, which delayed ends rely on: a quit and a kill can each schedule
	// one for the same team. Numbers are not given out again before a Reset, so the later one
	// cannot hit another team.
	auto found = fTeams.find(team);
	if (found == fTeams.end() || team == fAppTeam)
		return;
	// Copied because erasing the entry destroys it, and the notice follows only once the team is
	// gone.
	std::string signature = found->second.signature;
	fTeams.erase(found);
	if (!signature.empty())
		Notify(B_SOME_APP_QUIT, team, signature);
}


bool
World::IsRunning(team_id team) const
{
	return fTeams.count(team) != 0;
}


void
World::SetQuitDelay(team_id team, std::optional<bigtime_t> delay)
{
	auto found = fTeams.find(team);
	if (found != fTeams.end())
		found->second.quitDelay = delay;
}


void
World::SetKillDelay(team_id team, std::optional<bigtime_t> delay)
{
	auto found = fTeams.find(team);
	if (found != fTeams.end())
		found->second.killDelay = delay;
}


void
World::PostNoticeWithoutTeam(const char* signature)
{
	// No team is created; the -1 is left out of the notice.
	Notify(B_SOME_APP_LAUNCHED, -1, signature, false);
}


void
World::OnCommand(const std::string& command, std::function<void()> effect)
{
	fCommandEffects[command] = std::move(effect);
}


void
World::SetCommandResult(const std::string& command, int result, int error)
{
	fCommandResults[command] = {result, error};
}


void
World::RegisterApplication(BApplication* app, const char* signature)
{
	fApp = app;
	fTeams[fAppTeam].signature = signature;
	Notify(B_SOME_APP_LAUNCHED, fAppTeam, signature);
}


void
World::UnregisterApplication()
{
	std::string signature = fTeams[fAppTeam].signature;
	fTeams[fAppTeam].signature.clear();
	fApp = NULL;
	// Nothing may deliver into the destroyed application any more.
	std::erase_if(fWatchers, [this](const Watcher& watcher) {
		return watcher.target.Team() == fAppTeam;
	});
	std::erase_if(fRunners, [this](const auto& runner) {
		return runner.second.target.Team() == fAppTeam;
	});
	Notify(B_SOME_APP_QUIT, fAppTeam, signature);
}


void
World::WaitForEvent()
{
	if (fEvents.empty()) {
		fprintf(stderr, "simulation stalled: the application waits for a "
			"message that nothing will send\n");
		abort();
	}
	// The horizon is tested against the event's time before it runs, so an event due exactly then
	// still happens. Only one event is run for each call.
	CheckHorizon(fEvents.begin()->first.first);
	RunNextEvent();
}


void
World::Snooze(bigtime_t duration)
{
	// Counts calls of zero length too, though these run no events.
	fSnoozeCount++;
	if (duration > 0)
		AdvanceTo(fNow + duration);
}


team_id
World::TeamFor(const char* signature) const
{
	if (signature == NULL)
		return -1;
	// The map is ordered by number, so among teams with the same signature the oldest is found.
	for (const auto& [team, entry] : fTeams) {
		if (!entry.signature.empty() && entry.signature == signature)
			return team;
	}
	return -1;
}


bool
World::IsApplication(team_id team) const
{
	auto found = fTeams.find(team);
	return found != fTeams.end() && !found->second.signature.empty();
}


status_t
World::Deliver(team_id team, const BMessage& message)
{
	auto found = fTeams.find(team);
	if (found == fTeams.end() || found->second.signature.empty())
		return B_BAD_PORT_ID;
	fDeliveries.push_back(Delivery{fNow, team, message.what});

	Team& entry = found->second;
	// Only the first quit request that the team will obey starts its end; later ones are recorded
	// and change nothing. A team without a delay is not marked, so one set afterwards works for
	// the next request.
	if (message.what != B_QUIT_REQUESTED || entry.quitRequested
		|| !entry.quitDelay)
		return B_OK;
	entry.quitRequested = true;
	// End erases the entry, so it must not be used after this point.
	if (*entry.quitDelay == 0)
		End(team);
	else
		After(*entry.quitDelay, [this, team] { End(team); });
	return B_OK;
}


void
World::StartWatching(const BMessenger& target, uint32 mask)
{
	StopWatching(target);
	fWatchers.push_back(Watcher{target, mask});
}


void
World::StopWatching(const BMessenger& target)
{
	std::erase_if(fWatchers, [&target](const Watcher& watcher) {
		return watcher.target == target;
	});
}


int32
World::StartRunner(const BMessenger& target, const BMessage& message,
	bigtime_t interval, int32 count)
{
	// Tokens start at 1, so -1 cannot be mistaken for a runner. A negative count is accepted and
	// repeats until stopped.
	if (interval <= 0 || count == 0)
		return -1;
	int32 token = fNextRunner++;
	fRunners.emplace(token, Runner{target, message, interval, count, {}});
	ScheduleTick(token, fNow + interval);
	return token;
}


void
World::StopRunner(int32 token)
{
	fRunners.erase(token);
}


status_t
World::GetTeamInfo(team_id team, team_info* info)
{
	// Time passes before the lookup because events on the way may end the team or change its
	// areas.
	if (fTeamInfoCost > 0)
		AdvanceTo(fNow + fTeamInfoCost);
	auto found = fTeams.find(team);
	if (found == fTeams.end())
		return B_BAD_TEAM_ID;
	const Team& entry = found->second;
	*info = team_info();
	info->team = team;
	info->thread_count = 1;
	info->image_count = 1;
	info->area_count = static_cast<int32>(entry.areaRam.size());
	info->debugger_nub_thread = -1;
	info->debugger_nub_port = -1;
	info->argc = 1;
	snprintf(info->args, sizeof(info->args), "%s", entry.signature.c_str());
	return B_OK;
}


status_t
World::GetNextAreaInfo(team_id team, int32* cookie, area_info* info) const
{
	auto found = fTeams.find(team);
	// The cookie is the index of the next area, so a caller starts at 0 and stops at the first
	// error.
	if (found == fTeams.end() || *cookie < 0
		|| static_cast<size_t>(*cookie) >= found->second.areaRam.size())
		return B_BAD_VALUE;
	int32 index = (*cookie)++;
	uint32 ram = found->second.areaRam[static_cast<size_t>(index)];
	*info = area_info();
	info->area = team * 1000 + index;
	snprintf(info->name, sizeof(info->name), "area %d", (int)index);
	// Rounds up to whole pages: 5000 bytes of RAM give a size of 8192, and 4096 stay 4096.
	info->size = (static_cast<size_t>(ram) + kPageSize - 1) / kPageSize
		* kPageSize;
	info->lock = B_NO_LOCK;
	info->protection = B_READ_AREA | B_WRITE_AREA;
	info->team = team;
	info->ram_size = ram;
	return B_OK;
}


status_t
World::Kill(team_id team)
{
	auto found = fTeams.find(team);
	if (found == fTeams.end() || team == fAppTeam)
		return B_BAD_TEAM_ID;
	// Recorded before the delay is looked at, so that a refused kill is listed too.
	fKilled.push_back(team);
	std::optional<bigtime_t> delay = found->second.killDelay;
	if (!delay)
		return B_NOT_ALLOWED;
	if (*delay == 0)
		End(team);
	else
		After(*delay, [this, team] { End(team); });
	return B_OK;
}


int
World::RunCommand(const char* command)
{
	fCommands.push_back(command);
	// The effect runs before the result is looked up, so it may set the result of its own command.
	// errno is set last, where the effect cannot disturb it.
	auto found = fCommandEffects.find(command);
	if (found != fCommandEffects.end())
		found->second();
	auto result = fCommandResults.find(command);
	if (result != fCommandResults.end()) {
		errno = result->second.second;
		return result->second.first;
	}
	// In a wait status the exit code sits in the second byte, so 127 becomes 32512.
	return found != fCommandEffects.end() ? 0 : 127 << 8;
}


void
World::AddLogEntry(int priority, std::string text)
{
	fTelemetry.push_back("log " + std::to_string(priority) + " " + text);
	fLog.push_back(LogEntry{priority, std::move(text)});
}


void
World::AddTelemetry(std::string call)
{
	fTelemetry.push_back(std::move(call));
}


void
World::Notify(uint32 what, team_id team, const std::string& signature,
	bool withTeam)
{
	uint32 event = what == B_SOME_APP_LAUNCHED ? 1 : 2;
	BMessage notice(what);
	notice.AddString("be:signature", signature.c_str());
	if (withTeam)
		notice.AddInt32("be:team", team);
	// A copy is walked, so that a change to the watchers while a notice is sent cannot upset the
	// loop.
	std::vector<Watcher> watchers = fWatchers;
	for (const Watcher& watcher : watchers) {
		if ((watcher.mask & event) != 0)
			watcher.target.SendMessage(&notice);
	}
}


void
World::ScheduleTick(int32 token, bigtime_t when)
{
	// The event holds the token and not the runner, so a tick left over from a stopped runner
	// finds nothing and ends the chain.
	At(when, [this, token, when] {
		auto found = fRunners.find(token);
		if (found == fRunners.end())
			return;
		Runner& runner = found->second;
		// A tick whose last message still waits in the queue is not sent.
		if (runner.post.Send(runner.target, runner.message)
			&& runner.left > 0 && --runner.left == 0) {
			fRunners.erase(found);
			return;
		}
		// Counted from the planned time, which keeps the ticks evenly spaced. A tick that was not
		// sent uses up none of the count.
		ScheduleTick(token, when + runner.interval);
	});
}


void
World::AdvanceTo(bigtime_t when)
{
	CheckHorizon(when);
	// The front is read afresh each time, so events added by an action also run if they are due by
	// then.
	while (!fEvents.empty() && fEvents.begin()->first.first <= when)
		RunNextEvent();
	fNow = when;
}


void
World::RunNextEvent()
{
	auto next = fEvents.begin();
	fNow = next->first.first;
	// Taken out of the queue before it runs, as the action may schedule events or move the clock
	// itself.
	std::function<void()> action = std::move(next->second);
	fEvents.erase(next);
	action();
}


void
World::CheckHorizon(bigtime_t when) const
{
	if (when <= fHorizon)
		return;
	fprintf(stderr, "simulation ran past its horizon of %lld us: nothing told "
		"the application to quit\n", (long long)fHorizon);
	abort();
}

}
