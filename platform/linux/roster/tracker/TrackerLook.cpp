// The tracker's looks at processes: each reached by its pid, matched
// against the table, and what the match makes of it decided.
#include "linux/roster/tracker/Tracker.h"

#include "linux/process/Visibility.h"

namespace BPrivate {

namespace {

// How long a process that opened a table program to run it is looked at
// again until it runs it. A run that fails says so sooner (a close).
const bigtime_t kPendingLimit = 10000000;

}


void
Tracker::LookAt(pid_t pid, bool underWay)
{
	bool done = false;
	Tracked* tracked = LookFirst(pid, underWay, done);
	if (done)
		return;
	std::shared_ptr<Candidate> process = Reach(pid, tracked, underWay);
	if (process == nullptr)
		return;
	if (tracked != nullptr && tracked->state == kForked) {
		// No application until it runs something new.
		std::string vector;
		if (process->ReadAuxiliaryVector(vector)
			&& vector == tracked->inherited)
			return;
		fProcesses.erase(pid);
		tracked = nullptr;
	} else
		ForgetNewcomer(*process, tracked);
	Decide(process, tracked, underWay);
}


Tracker::Tracked*
Tracker::LookFirst(pid_t pid, bool underWay, bool& done)
{
	auto found = fProcesses.find(pid);
	Tracked* tracked = found != fProcesses.end() ? &found->second : nullptr;
	// A port's application is decided by its port and by the end of its
	// process, not by a look.
	done = tracked != nullptr && tracked->state == kApplication
		&& !tracked->portFile.empty();
	// The executable first: it rules out nearly every process for the cost
	// of one call. One that this process may not read is told only by its
	// name, until it can be read.
	bool byExecutable = (tracked == nullptr && !underWay)
		|| (tracked != nullptr && tracked->state == kUnreadable);
	if (done || !byExecutable)
		return tracked;
	FileId executable;
	bool hidden = false;
	bool known = fHost.ExecutableOf(pid, executable, hidden);
	done = true;
	if (hidden) {
		LookAtUnreadable(pid, tracked);
		return nullptr;
	}
	if (tracked != nullptr) {
		fProcesses.erase(pid);
		tracked = nullptr;
	}
	done = !known || fTableFiles.count(executable) == 0;
	return nullptr;
}


std::shared_ptr<Candidate>
Tracker::Reach(pid_t pid, Tracked*& tracked, bool& underWay)
{
	// The process followed, while it runs.
	if (tracked != nullptr && tracked->process != nullptr
		&& !tracked->process->HasEnded())
		return tracked->process;

	// Otherwise whichever has the pid now: what was followed has ended.
	if (tracked != nullptr && tracked->state == kApplication) {
		// One that waited for another look waits no more.
		if (tracked->unsureSince)
			underWay = false;
		Quit(pid);
		tracked = nullptr;
	} else if (tracked != nullptr && tracked->state == kPending) {
		fProcesses.erase(pid);
		tracked = nullptr;
		underWay = false;
	}
	bool shortage = false;
	std::shared_ptr<Candidate> process = fHost.Open(pid, std::nullopt,
		shortage);
	if (process == nullptr) {
		if (shortage)
			Shortage();
		else
			fProcesses.erase(pid);
	}
	return process;
}


void
Tracker::ForgetNewcomer(const Candidate& process, Tracked*& tracked)
{
	// Not the member or other user's process it was: the pid went to a
	// newcomer.
	if (tracked != nullptr
		&& (tracked->state == kMember || tracked->state == kStranger
			|| tracked->state == kCrowd)
		&& tracked->startTime != process.StartTime()) {
		fProcesses.erase(process.Pid());
		tracked = nullptr;
	}
}


void
Tracker::Decide(const std::shared_ptr<Candidate>& process,
	Tracked* tracked, bool underWay)
{
	std::optional<SignatureTable::Entry> entry;
	std::string inherited;
	TableMatch match = MatchTable(*process, *fTable, fHost.User(), entry,
		&inherited, [this](const Candidate& ancestor,
			const std::string& signature) {
			return KnowsOfTree(ancestor, signature);
		});
	if (WaitsForAnotherLook(process, tracked, match, underWay))
		return;
	std::string_view signature = match == kTableApp || match == kTreeMember
		? std::string_view(entry->signature) : std::string_view();
	bool saidSecond = false;
	if (tracked != nullptr
		&& !Leaves(process->Pid(), tracked, match, signature, saidSecond))
		return;
	DecideAnew(process, match, entry, inherited, saidSecond);
}


bool
Tracker::Leaves(pid_t pid, Tracked*& tracked, TableMatch match,
	std::string_view signature, bool& saidSecond)
{
	bool ownRun = (match == kTableApp || match == kTreeMember)
		&& signature == tracked->signature;
	LookFinds finds = ownRun
		? (Announced(signature) >= kAnnouncedAtMost ? kOwnRunCrowded : kOwnRun)
		: match == kOtherUser ? kOtherUsers : kSomethingElse;
	AfterLook after = kAfterLook[tracked->state][finds];
	if (after == kStays) {
		tracked->unsureSince.reset();
		return false;
	}
	// A run left unannounced that is announced now was said to be a
	// second server already.
	saidSecond = tracked->state == kCrowd && ownRun;
	if (after == kQuits)
		Quit(pid);
	else
		fProcesses.erase(pid);
	tracked = nullptr;
	return true;
}


void
Tracker::DecideAnew(const std::shared_ptr<Candidate>& process,
	TableMatch match, const std::optional<SignatureTable::Entry>& entry,
	const std::string& inherited, bool saidSecond)
{
	pid_t pid = process->Pid();
	if (match == kTreeMember) {
		Tracked member(kMember);
		member.startTime = process->StartTime();
		member.signature = std::string(entry->signature);
		fProcesses.insert_or_assign(pid, member);
	} else if (match == kOtherUser)
		TellOtherUser(*process, *entry);
	else if (match == kTableApp) {
		// Another of its signature that is no longer one (the pid file
		// named it before) quits first.
		if (!entry->pidFile.empty()) {
			for (const auto& [other, application] : fProcesses) {
				if (application.state == kApplication
					&& application.portFile.empty()
					&& application.signature == entry->signature)
					Then(Facts::LookAt{other});
			}
		}
		Then(Facts::Launch{process, SignatureTable::Hold(*entry), saidSecond});
	} else if (match == kForkedChild) {
		Tracked child(kForked);
		child.inherited = inherited;
		fProcesses.insert_or_assign(pid, child);
	}
}


void
Tracker::TellOtherUser(const Candidate& process,
	const SignatureTable::Entry& entry)
{
	UserIds ids;
	if (!process.ReadIds(ids))
		return;
	fHost.SayOtherUser(process, std::string(entry.executable),
		IsVisibleUser(ids.effectiveUid, fHost.User(), entry.users)
			? ids.uid : ids.effectiveUid);
	Tracked stranger(kStranger);
	stranger.startTime = process.StartTime();
	fProcesses.insert_or_assign(process.Pid(), stranger);
}


std::optional<bool>
Tracker::KnowsOfTree(const Candidate& ancestor,
	const std::string& signature) const
{
	auto found = fProcesses.find(ancestor.Pid());
	if (found == fProcesses.end())
		return std::nullopt;
	const Tracked& tracked = found->second;
	uint64 startTime = tracked.process != nullptr
		? tracked.process->StartTime() : tracked.startTime;
	return (tracked.state == kApplication || tracked.state == kMember)
		&& tracked.signature == signature
		&& startTime == ancestor.StartTime();
}


void
Tracker::LookAtUnreadable(pid_t pid, Tracked* tracked)
{
	// Root's process, to a process of another user: which program it runs
	// cannot be read, only the name it runs under. One whose name a table
	// program has may be that program, and is said once; it is left alone.
	// The name by the pid rules out the others before the process is held.
	std::optional<std::string> hint = fHost.NameOf(pid);
	std::shared_ptr<Candidate> process;
	if (hint && fTableNames.count(*hint) != 0) {
		bool shortage = false;
		process = fHost.Open(pid, std::nullopt, shortage);
		// Nothing is known of it until descriptors are had again.
		if (process == nullptr && shortage) {
			Shortage();
			return;
		}
	}
	UserIds ids;
	std::string name;
	bool mayBeOne = process != nullptr && process->ReadIds(ids)
		&& (ids.uid == 0 || ids.effectiveUid == 0)
		&& process->ReadName(name) && fTableNames.count(name) != 0;
	if (tracked != nullptr) {
		if (mayBeOne && process->StartTime() == tracked->startTime)
			return;
		fProcesses.erase(pid);
	}
	if (!mayBeOne)
		return;
	fHost.SayUnreadable(*process, name);
	Tracked unreadable(kUnreadable);
	unreadable.startTime = process->StartTime();
	fProcesses.insert_or_assign(pid, unreadable);
}


bool
Tracker::WaitsForAnotherLook(const std::shared_ptr<Candidate>& process,
	Tracked* tracked, TableMatch match, bool underWay)
{
	// One that may soon be an application (its exec under way, or what
	// decides not readable yet), or no longer one, is looked at again a
	// while; a known one stays meanwhile.
	bool known = tracked != nullptr && tracked->state == kApplication;
	bigtime_t now = fHost.Now();
	bool waited = tracked != nullptr && tracked->unsureSince
		&& now - *tracked->unsureSince > kPendingLimit;
	bool mayRunIt = match == kNotNamed && underWay && !known
		&& IsOfUserSeen(*process, *fTable, fHost.User());
	if (waited || (match != kNotYetKnown && !mayRunIt))
		return false;
	if (tracked == nullptr) {
		Tracked pending(kPending, process);
		pending.unsureSince = now;
		fProcesses.insert_or_assign(process->Pid(), pending);
	} else if (!tracked->unsureSince)
		tracked->unsureSince = now;
	return true;
}

}
