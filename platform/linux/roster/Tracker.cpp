#include "linux/roster/Tracker.h"

#include <AppDefs.h>
#include <Roster.h>

#include <iterator>

#include "linux/ports/PortFile.h"
#include "linux/ports/PortFolder.h"
#include "linux/process/Visibility.h"
#include "linux/roster/TableMatch.h"

namespace BPrivate {

namespace {

// How long a process that opened a table program to run it is looked at
// again until it runs it. A run that fails says so sooner (a close).
const bigtime_t kPendingLimit = 10000000;

// The runs of table programs of one signature announced at a time: the one
// watched and a second, which the watchers are told of.
const int kAnnouncedAtMost = 2;


Fact
LookAtFact(pid_t pid, bool underWay = false)
{
	Fact fact(Fact::kLookAt);
	fact.pid = pid;
	fact.underWay = underWay;
	return fact;
}

}


Tracker::Tracker(TrackerHost& host)
	:
	fHost(host),
	fRunning(false),
	fTable(std::make_shared<const SignatureTable>()),
	fCrowdEntries(0),
	fShortage(false),
	fCatchingUp(false),
	fFreedWhileCatchingUp(false)
{
}


void
Tracker::Post(Fact fact)
{
	fQueue.push_back(std::move(fact));
}


void
Tracker::Run()
{
	// A fact is never handled inside the handling of another.
	if (fRunning)
		return;
	fRunning = true;
	while (!fQueue.empty()) {
		Fact fact = std::move(fQueue.front());
		fQueue.pop_front();
		Handle(fact);
		fQueue.insert(fQueue.begin(), std::make_move_iterator(fNext.begin()),
			std::make_move_iterator(fNext.end()));
		fNext.clear();
	}
	fRunning = false;
}


void
Tracker::Then(Fact fact)
{
	fNext.push_back(std::move(fact));
}


team_id
Tracker::TeamFor(const std::string& signature)
{
	const Tracked* first = nullptr;
	for (const auto& [pid, tracked] : fProcesses) {
		if (tracked.state != kApplication || tracked.signature != signature)
			continue;
		const ProcessView& process = *tracked.process;
		if (first == nullptr || NamedBefore(process.StartTime(), process.Pid(),
				first->process->StartTime(), first->process->Pid()))
			first = &tracked;
	}
	return first != nullptr ? fHost.Bind(first->process, first->memory) : -1;
}


bool
Tracker::HasUnsure() const
{
	for (const auto& [pid, tracked] : fProcesses) {
		if (tracked.unsureSince)
			return true;
	}
	return false;
}


void
Tracker::Handle(Fact& fact)
{
	switch (fact.kind) {
		case Fact::kPortMade:
		case Fact::kPortBound:
		case Fact::kPortMovedIn:
			PortAppeared(fact);
			break;
		case Fact::kPortGone:
			PortGone(fact.file);
			break;
		case Fact::kPortsLost:
			FindPorts();
			break;
		case Fact::kProgramRun:
			ProgramRun(fact);
			break;
		case Fact::kTableChanged:
			fTable = fact.table;
			fTableFiles = fact.files;
			fTableNames = fact.names;
			// Programs the table names now, or no longer, change kind at
			// once.
			LookAtEveryProcess();
			break;
		case Fact::kProgramsReplaced:
			// A file replaced is another program: what runs it now was not
			// seen.
			fTableFiles = fact.files;
			fTableNames = fact.names;
			LookAtEveryProcess();
			break;
		case Fact::kPidFilesChanged:
			// The one a pid file no longer names quits before the one it
			// names now launches.
			LookAtFollowed();
			Then(Fact{Fact::kPidFilesDue});
			break;
		case Fact::kScanDue:
			// Those followed first, for the same reason; any other that
			// runs a table program has opened it since it was seen.
			LookAtFollowed();
			LookAtEach(std::move(fact.pids));
			Then(Fact{Fact::kPidFilesDue});
			break;
		case Fact::kFollowedDue:
			LookAtFollowed();
			break;
		case Fact::kEnded:
			ProcessEnded(fact);
			break;
		case Fact::kLookupDue:
			QuitEnded();
			break;
		case Fact::kLookAt:
			LookAt(fact.pid, fact.underWay);
			break;
		case Fact::kLookAtEach:
			LookAtEach(fact);
			break;
		case Fact::kLookAgain:
		{
			auto found = fProcesses.find(fact.pid);
			LookAt(fact.pid, found != fProcesses.end()
				&& found->second.unsureSince.has_value());
			break;
		}
		case Fact::kPidFilesDue:
			LookAtPidFiles();
			break;
		case Fact::kLaunch:
			Launched(fact.process, fact.signature, fact.memory, std::string(),
				fact.file, fact.saidSecond);
			break;
		case Fact::kPromoteDue:
			Promote(fact.signature);
			break;
		case Fact::kDescriptorFreed:
			DescriptorFreed();
			break;
		case Fact::kCatchUpDone:
			CatchUpDone();
			break;
	}
}


bool
Tracker::IsPortAppearance(const Fact& fact)
{
	return fact.kind == Fact::kPortMade || fact.kind == Fact::kPortBound
		|| fact.kind == Fact::kPortMovedIn;
}


void
Tracker::PortAppeared(Fact& fact)
{
	// A port's file is made a moment before its socket is bound there; its
	// application touches it once it is, and is proven then if not before.
	if (fEndedPorts.count(fact.file) != 0)
		return;
	if (fact.proof == nullptr)
		ProveQueuedPorts(fact);
	const PortProof& proof = *fact.proof;
	if (const std::optional<ProvenPort>& port = proof.port)
		Launched(port->owner, port->signature, MemoryScope::kProcess,
			port->file, std::string(), false);
	else if (proof.shortage)
		Shortage();
	else if (fact.kind != Fact::kPortMovedIn
		&& fHost.IsPortOfEndedProcess(fact.file))
		LaunchedAndQuit(fact.file);
	else if (fact.kind == Fact::kPortBound)
		FollowEndingPort(fact.file);
}


void
Tracker::ProveQueuedPorts(Fact& fact)
{
	// Ports appear many at once (an application that makes several, a
	// folder read after its events were lost): those whose facts wait in
	// the queue are proven with this one, all having appeared by now.
	std::vector<Fact*> facts{&fact};
	for (Fact& queued : fQueue) {
		if (IsPortAppearance(queued) && queued.proof == nullptr
			&& fEndedPorts.count(queued.file) == 0)
			facts.push_back(&queued);
	}
	std::map<std::string, size_t> indexes;
	std::vector<std::string> files;
	for (const Fact* each : facts) {
		if (indexes.emplace(each->file, files.size()).second)
			files.push_back(each->file);
	}
	std::vector<std::shared_ptr<const PortProof>> proofs;
	for (PortProof& proof : fHost.ProvePorts(files))
		proofs.push_back(std::make_shared<const PortProof>(std::move(proof)));
	for (Fact* each : facts)
		each->proof = proofs[indexes[each->file]];
}


void
Tracker::PortGone(const std::string& file)
{
	// Only the known application's own port going is its quit.
	PortName name;
	if (ParsePortFileName(file, name)) {
		auto found = fProcesses.find(name.team);
		if (found != fProcesses.end() && found->second.state == kApplication
			&& found->second.portFile == file)
			Quit(name.team);
	}
	fEndedPorts.erase(file);
}


void
Tracker::FindPorts()
{
	bool shortage = false;
	std::vector<ProvenPort> ports = fHost.FindPorts(shortage);
	if (shortage)
		Shortage();
	// Known ports that are gone went while nobody was looking; none is
	// taken for gone while some could not be checked.
	std::set<std::string> there;
	for (const ProvenPort& port : ports)
		there.insert(port.file);
	std::vector<pid_t> gone;
	for (const auto& [pid, tracked] : fProcesses) {
		if (!shortage && tracked.state == kApplication
			&& !tracked.portFile.empty() && there.count(tracked.portFile) == 0)
			gone.push_back(pid);
	}
	for (pid_t pid : gone)
		Quit(pid);
	for (const ProvenPort& port : ports)
		Launched(port.owner, port.signature, MemoryScope::kProcess, port.file,
			std::string(), false);
}


void
Tracker::ProgramRun(const Fact& fact)
{
	// Those caught while their exec was under way began it before this
	// one: looked at first, launches are announced in the order they
	// happen.
	auto found = fProcesses.find(fact.pid);
	bool unsure = found != fProcesses.end()
		&& found->second.unsureSince.has_value();
	if (fact.opened && !unsure) {
		for (const auto& [pid, tracked] : fProcesses) {
			if (tracked.unsureSince)
				Then(LookAtFact(pid, true));
		}
	}
	Then(LookAtFact(fact.pid, fact.opened && !fact.closed));
	// The last close of a run may come from another process of it than
	// the one that ran something else.
	if (fact.closed)
		Then(Fact{Fact::kFollowedDue});
}


void
Tracker::ProcessEnded(const Fact& fact)
{
	// Only this very process's end counts, not that of one that had the
	// pid before.
	if (fact.process == nullptr || !fact.process->HasEnded())
		return;
	auto found = fProcesses.find(fact.pid);
	if (found != fProcesses.end() && found->second.state == kApplication
		&& found->second.process == fact.process) {
		Quit(fact.pid);
		return;
	}
	// The process of a port on its way out has gone: the port launched and
	// quit.
	for (auto ending = fEndingPorts.begin(); ending != fEndingPorts.end();
			ending++) {
		if (ending->second != fact.process)
			continue;
		std::string portFile = ending->first;
		fEndingPorts.erase(ending);
		fHost.Unfollow(*fact.process);
		if (fHost.IsPortOfEndedProcess(portFile))
			LaunchedAndQuit(portFile);
		return;
	}
}


void
Tracker::QuitEnded()
{
	std::vector<pid_t> ended;
	for (const auto& [pid, tracked] : fProcesses) {
		if (tracked.state == kApplication && tracked.process->HasEnded())
			ended.push_back(pid);
	}
	for (pid_t pid : ended)
		Quit(pid);
}


void
Tracker::LookAtEveryProcess()
{
	LookAtEach(fHost.EveryProcess());
}


void
Tracker::LookAtEach(std::vector<pid_t> pids)
{
	if (pids.empty())
		return;
	Fact each{Fact::kLookAtEach};
	each.pids = std::move(pids);
	Then(std::move(each));
}


void
Tracker::LookAtEach(Fact& fact)
{
	// One look, and then the rest, after whatever that look leads to.
	if (fact.next >= fact.pids.size())
		return;
	pid_t pid = fact.pids[fact.next];
	LookAt(pid, false);
	if (fact.next + 1 == fact.pids.size())
		return;
	Fact rest{Fact::kLookAtEach};
	rest.pids = std::move(fact.pids);
	rest.next = fact.next + 1;
	Then(std::move(rest));
}


void
Tracker::LookAtFollowed()
{
	// Table programs that may have run something else since, children
	// forked from them that may have run something new, members, other
	// users' processes and root's that cannot be read that may have ended,
	// and processes that may run one by now: all but the applications of
	// ports and the runs left unannounced, which are looked at when their
	// own events or a scan name them, or when one of their signature quits.
	for (const auto& [pid, tracked] : fProcesses) {
		if ((tracked.state == kCrowd && !tracked.unsureSince)
			|| (tracked.state == kApplication && !tracked.portFile.empty()
				&& !tracked.unsureSince))
			continue;
		Fact fact{Fact::kLookAgain};
		fact.pid = pid;
		Then(fact);
	}
}


void
Tracker::LookAtPidFiles()
{
	// Each file once, however many lines name it.
	std::set<std::string> read;
	for (const SignatureTable::Entry& entry : fTable->Entries()) {
		if (entry.pidFile.empty()
			|| !read.insert(std::string(entry.pidFile)).second)
			continue;
		if (std::optional<pid_t> pid
			= fHost.ReadPidFile(std::string(entry.pidFile)))
			Then(LookAtFact(*pid));
	}
}


void
Tracker::LookAt(pid_t pid, bool underWay)
{
	auto found = fProcesses.find(pid);
	Tracked* tracked = found != fProcesses.end() ? &found->second : nullptr;
	// A port's application is decided by its port and by the end of its
	// process, not by a look.
	if (tracked != nullptr && tracked->state == kApplication
		&& !tracked->portFile.empty())
		return;
	// The executable first: it rules out nearly every process for the cost
	// of one call. One that this process may not read is told only by its
	// name, until it can be read.
	if ((tracked == nullptr && !underWay)
		|| (tracked != nullptr && tracked->state == kUnreadable)) {
		FileId executable;
		bool hidden = false;
		bool known = fHost.ExecutableOf(pid, executable, hidden);
		if (hidden) {
			LookAtUnreadable(pid, tracked);
			return;
		}
		if (tracked != nullptr) {
			fProcesses.erase(pid);
			tracked = nullptr;
		}
		if (!known || fTableFiles.count(executable) == 0)
			return;
	}
	std::shared_ptr<ProcessView> process = Reach(pid, tracked, underWay);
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
	} else if (tracked != nullptr
		&& (tracked->state == kMember || tracked->state == kStranger
			|| tracked->state == kCrowd)
		&& tracked->startTime != process->StartTime()) {
		// Not the member or other user's process it was: the pid went to a
		// newcomer.
		fProcesses.erase(pid);
		tracked = nullptr;
	}
	Decide(process, tracked, underWay);
}


std::shared_ptr<ProcessView>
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
	std::shared_ptr<ProcessView> process = fHost.Open(pid, std::nullopt,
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
Tracker::Decide(const std::shared_ptr<ProcessView>& process,
	Tracked* tracked, bool underWay)
{
	pid_t pid = process->Pid();
	std::optional<SignatureTable::Entry> entry;
	std::string inherited;
	TableMatch match = MatchTable(*process, *fTable, entry, &inherited);
	std::string signature(match == kTableApp ? entry->signature : "");
	if (WaitsForAnotherLook(process, tracked, match, underWay))
		return;
	if (tracked != nullptr && tracked->state == kPending) {
		fProcesses.erase(pid);
		tracked = nullptr;
	} else if (tracked != nullptr)
		tracked->unsureSince.reset();

	// A run left unannounced stays so while two of its signature are.
	bool saidSecond = false;
	if (tracked != nullptr && tracked->state == kCrowd) {
		if (match == kTableApp && signature == tracked->signature
			&& Announced(signature) >= kAnnouncedAtMost)
			return;
		saidSecond = match == kTableApp && signature == tracked->signature;
		fProcesses.erase(pid);
		tracked = nullptr;
	}

	if (tracked != nullptr && tracked->state == kApplication) {
		// A table program that ran something else is no longer that
		// application.
		if (match == kTableApp && signature == tracked->signature)
			return;
		Quit(pid);
	} else if (tracked != nullptr
		&& (tracked->state == kMember || tracked->state == kStranger)) {
		// A member stays one while it runs its tree's program, even once
		// the tree's application has ended; another user's process is said
		// once.
		if ((tracked->state == kMember && match == kTableApp
				&& signature == tracked->signature)
			|| (tracked->state == kStranger && match == kOtherUser))
			return;
		fProcesses.erase(pid);
	}
	if (match == kTableApp && entry->memory == MemoryScope::kTree
		&& InTree(*process, signature)) {
		Tracked member(kMember);
		member.startTime = process->StartTime();
		member.signature = signature;
		fProcesses.insert_or_assign(pid, member);
	} else if (match == kOtherUser) {
		ProcessIds ids;
		if (!process->ReadIds(ids))
			return;
		fHost.SayOtherUser(*process, std::string(entry->executable),
			IsVisibleUser(ids.effectiveUid, entry->users)
				? ids.uid : ids.effectiveUid);
		Tracked stranger(kStranger);
		stranger.startTime = process->StartTime();
		fProcesses.insert_or_assign(pid, stranger);
	} else if (match == kTableApp) {
		// Another of its signature that is no longer one (the pid file
		// named it before) quits first.
		if (!entry->pidFile.empty()) {
			for (const auto& [other, application] : fProcesses) {
				if (application.state == kApplication
					&& application.portFile.empty()
					&& application.signature == signature)
					Then(LookAtFact(other));
			}
		}
		Fact launch{Fact::kLaunch};
		launch.process = process;
		launch.signature = signature;
		launch.memory = entry->memory;
		launch.file = std::string(entry->executable);
		launch.saidSecond = saidSecond;
		Then(launch);
	} else if (match == kForkedChild) {
		Tracked child(kForked);
		child.inherited = inherited;
		fProcesses.insert_or_assign(pid, child);
	}
}


bool
Tracker::InTree(const ProcessView& process, const std::string& signature)
{
	// Up through its ancestors, each once, so that a pid taken again
	// meanwhile cannot lead the walk round in a circle.
	std::set<pid_t> passed;
	std::shared_ptr<ProcessView> ancestor;
	if (!process.ReadParent(&ancestor))
		return false;
	while (ancestor != nullptr && passed.insert(ancestor->Pid()).second) {
		auto found = fProcesses.find(ancestor->Pid());
		if (found != fProcesses.end()) {
			const Tracked& tracked = found->second;
			uint64 startTime = tracked.process != nullptr
				? tracked.process->StartTime() : tracked.startTime;
			if ((tracked.state == kApplication || tracked.state == kMember)
				&& tracked.signature == signature
				&& startTime == ancestor->StartTime())
				return true;
		} else {
			std::optional<SignatureTable::Entry> entry;
			if (MatchTable(*ancestor, *fTable, entry) == kTableApp
				&& entry->memory == MemoryScope::kTree
				&& entry->signature == signature)
				return true;
		}
		std::shared_ptr<ProcessView> parent;
		if (!ancestor->ReadParent(&parent))
			return false;
		ancestor = std::move(parent);
	}
	return false;
}


void
Tracker::LookAtUnreadable(pid_t pid, Tracked* tracked)
{
	// Root's process, to a process of another user: which program it runs
	// cannot be read, only the name it runs under. One whose name a table
	// program has may be that program, and is said once; it is left alone.
	// The name by the pid rules out the others before the process is held.
	std::optional<std::string> hint = fHost.NameOf(pid);
	std::shared_ptr<ProcessView> process;
	if (hint && fTableNames.count(*hint) != 0) {
		bool shortage = false;
		process = fHost.Open(pid, std::nullopt, shortage);
		// Nothing is known of it until descriptors are had again.
		if (process == nullptr && shortage) {
			Shortage();
			return;
		}
	}
	ProcessIds ids;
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
Tracker::WaitsForAnotherLook(const std::shared_ptr<ProcessView>& process,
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
		&& IsOfUserSeen(*process, *fTable);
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


void
Tracker::Launched(const std::shared_ptr<ProcessView>& process,
	const std::string& signature, MemoryScope memory,
	const std::string& portFile, const std::string& executable,
	bool saidSecond)
{
	pid_t team = process->Pid();
	auto found = fProcesses.find(team);
	if (found != fProcesses.end() && found->second.state == kApplication) {
		if (found->second.process->StartTime() == process->StartTime())
			return;
		// The pid was taken again after an end that was not seen yet.
		Quit(team);
	}
	// Runs of table programs beyond the first are said (a pattern too
	// broad); applications of ports each launch their own.
	int announced = Announced(signature);
	if (portFile.empty() && announced > 0 && !saidSecond)
		fHost.SaySecond(*process, signature, executable);
	if (portFile.empty() && announced >= kAnnouncedAtMost) {
		// Neither held nor announced until one of its signature quits.
		AddToCrowd(process, signature);
		return;
	}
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
	fHost.Bind(process, memory);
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
	application.memory = memory;
	application.inherited = inherited;
	fProcesses.insert_or_assign(team, application);
	fAnnounced[signature]++;
}


int
Tracker::Announced(const std::string& signature) const
{
	auto found = fAnnounced.find(signature);
	return found != fAnnounced.end() ? found->second : 0;
}


void
Tracker::PromoteDue(const std::string& signature)
{
	if (fCrowds.count(signature) != 0) {
		Fact promote{Fact::kPromoteDue};
		promote.signature = signature;
		Then(std::move(promote));
	}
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
Tracker::AddToCrowd(const std::shared_ptr<ProcessView>& process,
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
Tracker::LaunchedAndQuit(const std::string& portFile)
{
	PortName name;
	if (!ParsePortFileName(portFile, name))
		return;
	auto found = fProcesses.find(name.team);
	if ((found != fProcesses.end() && found->second.state == kApplication)
		|| !fHost.BindEnded(name.team))
		return;
	fEndedPorts.insert(portFile);
	// Its executable is out of reach now: the default flags.
	Announce(B_SOME_APP_LAUNCHED, name.signature, name.team,
		B_MULTIPLE_LAUNCH);
	Announce(B_SOME_APP_QUIT, name.signature, name.team, B_MULTIPLE_LAUNCH);
}


void
Tracker::FollowEndingPort(const std::string& portFile)
{
	// Bound, and no longer held: its process is on its way out, its
	// descriptors closed before it has ended (a kill right after binding).
	// Its end makes the port a launch and a quit. Only a socket of a user
	// seen here is waited for, so that nobody else's names can make the
	// roster hold descriptors.
	PortName name;
	if (fEndingPorts.count(portFile) != 0
		|| !ParsePortFileName(portFile, name)
		|| !fHost.IsVisibleSocket(portFile))
		return;
	bool shortage = false;
	std::shared_ptr<ProcessView> process = fHost.Open(name.team,
		name.startTime, shortage);
	if (process == nullptr) {
		if (shortage)
			Shortage();
		else if (fHost.IsPortOfEndedProcess(portFile))
			LaunchedAndQuit(portFile);
		return;
	}
	if (fHost.FollowEnding(process))
		fEndingPorts[portFile] = process;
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
	Then(Fact{Fact::kDescriptorFreed});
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
Tracker::DescriptorFreed()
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
	Then(Fact{Fact::kCatchUpDone});
}


void
Tracker::CatchUpDone()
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
