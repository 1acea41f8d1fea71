// The tracker's launches and quits: the notices, the crowds of runs left
// unannounced, and the look at everything once descriptors are had again.
#include "linux/roster/tracker/Tracker.h"

#include <AppDefs.h>
#include <Roster.h>

namespace BPrivate {

void
Tracker::On(Facts::Launch& fact)
{
	Launched(fact.process, std::string(fact.entry->signature), fact.entry,
		std::string(), fact.saidSecond);
}


void
Tracker::Launched(const std::shared_ptr<Candidate>& process,
	const std::string& signature, const HeldEntry& entry,
	const std::string& portFile, bool saidSecond)
{
	pid_t team = process->Pid();
	auto found = fProcesses.find(team);
	if (found != fProcesses.end() && found->second.state == kApplication) {
		if (found->second.process->StartTime() == process->StartTime())
			return;
		// The pid was taken again after an end that was not seen yet.
		Quit(team);
	}
	if (portFile.empty() && LeftInCrowd(process, signature, entry, saidSecond))
		return;
	// A forked child that made a port stays one underneath: once the port
	// has gone, it is still no application of the table. What it was stays
	// too when it cannot be followed, and is no application then.
	std::string inherited;
	found = fProcesses.find(team);
	if (found != fProcesses.end() && found->second.state == kForked)
		inherited = found->second.inherited;

	// Its flags, as its executable states them.
	uint32 flags = B_MULTIPLE_LAUNCH;
	process->ReadFlags(flags);
	// Its end is its quit.
	if (!fHost.FollowApplication(process))
		return;
	fProcesses.erase(team);
	fHost.Bind(process, entry);
	Announce(B_SOME_APP_LAUNCHED, signature, team, flags);
	if (process->HasEnded()) {
		// Gone already: it still launched, and then it quit; its port, if
		// still there, is not that application once more.
		fHost.Unfollow(*process);
		if (!portFile.empty())
			fEndedPorts.insert(portFile);
		fHost.Ended(*process);
		Announce(B_SOME_APP_QUIT, signature, team, flags);
		return;
	}
	Tracked application(kApplication, process);
	application.signature = signature;
	application.portFile = portFile;
	application.flags = flags;
	application.entry = entry;
	application.inherited = inherited;
	fProcesses.insert_or_assign(team, application);
	fAnnounced[signature]++;
}


bool
Tracker::LeftInCrowd(const std::shared_ptr<Candidate>& process,
	const std::string& signature, const HeldEntry& entry, bool saidSecond)
{
	// Runs of table programs beyond the first are said (a pattern too
	// broad); applications of ports each launch their own.
	int announced = Announced(signature);
	if (announced > 0 && !saidSecond)
		fHost.SaySecond(*process, signature,
			std::string(entry->executable));
	if (announced < kAnnouncedAtMost)
		return false;
	// Neither held nor announced until one of its signature quits.
	AddToCrowd(process, signature);
	return true;
}


int
Tracker::Announced(std::string_view signature) const
{
	auto found = fAnnounced.find(signature);
	return found != fAnnounced.end() ? found->second : 0;
}


void
Tracker::PromoteDue(const std::string& signature)
{
	if (fCrowds.count(signature) != 0)
		Then(Facts::PromoteDue{signature});
}


void
Tracker::On(Facts::PromoteDue& fact)
{
	Promote(fact.signature);
}


void
Tracker::Promote(const std::string& signature)
{
	// The oldest that is still left unannounced is looked at, and the next
	// only after that look has led where it leads (a launch, or its end
	// seen): entries of runs that have left the crowd since are dropped.
	auto crowd = fCrowds.find(signature);
	while (crowd != fCrowds.end() && !crowd->second.empty()
		&& Announced(signature) < kAnnouncedAtMost) {
		auto [startTime, pid] = *crowd->second.begin();
		crowd->second.erase(crowd->second.begin());
		fCrowdEntries--;
		if (crowd->second.empty())
			fCrowds.erase(crowd);
		auto found = fProcesses.find(pid);
		if (found != fProcesses.end() && found->second.state == kCrowd
			&& found->second.startTime == startTime
			&& found->second.signature == signature) {
			LookAt(pid, false);
			PromoteDue(signature);
			return;
		}
		crowd = fCrowds.find(signature);
	}
}


void
Tracker::AddToCrowd(const std::shared_ptr<Candidate>& process,
	const std::string& signature)
{
	Tracked crowd(kCrowd);
	crowd.startTime = process->StartTime();
	crowd.signature = signature;
	fProcesses.insert_or_assign(process->Pid(), crowd);
	fCrowds[signature].emplace(crowd.startTime, process->Pid());
	fCrowdEntries++;
	// The order keeps entries of runs that have left the crowd until they
	// are met; it is made anew from what is followed when they outnumber
	// it, so that it stays within a small multiple of what is followed.
	if (fCrowdEntries <= 2 * fProcesses.size() + 64)
		return;
	fCrowds.clear();
	fCrowdEntries = 0;
	for (const auto& [pid, tracked] : fProcesses) {
		if (tracked.state == kCrowd) {
			fCrowds[tracked.signature].emplace(tracked.startTime, pid);
			fCrowdEntries++;
		}
	}
}


void
Tracker::Quit(pid_t team)
{
	auto found = fProcesses.find(team);
	if (found == fProcesses.end() || found->second.state != kApplication)
		return;
	Tracked application = std::move(found->second);
	fProcesses.erase(found);
	if (--fAnnounced[application.signature] == 0)
		fAnnounced.erase(application.signature);
	fHost.Unfollow(*application.process);
	if (!application.inherited.empty()) {
		Tracked child(kForked);
		child.inherited = application.inherited;
		fProcesses.insert_or_assign(team, child);
	}
	// A port left behind is not that application once more.
	if (!application.portFile.empty()
		&& fHost.HasPortFile(application.portFile))
		fEndedPorts.insert(application.portFile);
	fHost.Ended(*application.process);
	Announce(B_SOME_APP_QUIT, application.signature, team, application.flags);
	// Its descriptor is free again.
	Then(Facts::DescriptorFreed{});
	// A run left unannounced takes its place.
	PromoteDue(application.signature);
}


void
Tracker::Shortage()
{
	fShortage = true;
	fHost.SayShortage(true);
}


void
Tracker::On(Facts::DescriptorFreed&)
{
	// What could not be checked for want of one is checked now.
	if (fCatchingUp)
		fFreedWhileCatchingUp = true;
	else if (fShortage)
		CatchUp();
}


void
Tracker::CatchUp()
{
	// The look finds applications that ended meanwhile, and their quits
	// free more descriptors: it goes on while it was short of some and
	// quits freed more, so that it never stops short with nothing left
	// whose end would bring it back.
	fCatchingUp = true;
	fShortage = false;
	fFreedWhileCatchingUp = false;
	FindPorts();
	LookAtEveryProcess();
	Then(Facts::CatchUpDone{});
}


void
Tracker::On(Facts::CatchUpDone&)
{
	if (fShortage && fFreedWhileCatchingUp) {
		CatchUp();
		return;
	}
	fHost.SayShortage(fShortage);
	fCatchingUp = false;
}


void
Tracker::Announce(uint32 what, const std::string& signature, team_id team,
	uint32 flags)
{
	fHost.Announce(Notice{what, signature, team, flags});
}

}
