/*
 * Answers the tracker from maps in memory instead of from a system. The story's steps change the
 * beings and maps, and the tracker sees them through BeingView objects, which share the being and
 * so show a change at once. Start, Fork and WritePidFile each move the clock on by 1000 after
 * using it, so that times tell which came first. What the tracker binds, says or announces is kept
 * for the test to read. Fork, Exec and End need a pid that is running.
 */
#include "StoryWorld.h"

#include <Roster.h>

#include <unistd.h>

#include "linux/process/Visibility.h"

using namespace BPrivate;


// A being as the tracker sees it; it answers for that being alone, and as
// ended once it has.
class BeingView : public Candidate {
public:
	// The world is held by reference and must outlive the view. The being is shared, so the view
	// still answers for it after End took it out of fRunning.
	BeingView(const StoryWorld& world, std::shared_ptr<Being> being)
		: fWorld(world), fBeing(std::move(being)) {}

	pid_t Pid() const override { return fBeing->pid; }
	uint64 StartTime() const override { return fBeing->startTime; }
	bool HasEnded() const override { return fBeing->ended; }

	bool Executable(FileId& id) const override
	{
		// Counted before the checks, so a look that fails counts too; fLooks is mutable because
		// this method is const.
		fWorld.fLooks++;
		if (fBeing->ended || fBeing->unreadable)
			return false;
		return Identify(fBeing->executable, id);
	}

	bool Identify(const std::string& path, FileId& id) const override
	{
		// Only looks up and adds nothing, unlike IdOf: a path that the story has not used yet has
		// no identity.
		auto found = fWorld.fFiles.find(path);
		if (found == fWorld.fFiles.end())
			return false;
		id = found->second;
		return true;
	}

	bool ReadIds(UserIds& ids) const override
	{
		if (fBeing->ended)
			return false;
		ids = UserIds{fBeing->user, fBeing->user, fBeing->user, 0};
		return true;
	}

	bool ReadName(std::string& name) const override
	{
		if (fBeing->ended)
			return false;
		name = ProcessName(fBeing->executable);
		return true;
	}

	std::string CommandLine() const override
	{
		return fBeing->ended ? std::string() : fBeing->commandLine;
	}

	bool ReadAuxiliaryVector(std::string& vector) const override
	{
		if (fBeing->ended)
			return false;
		vector = fBeing->auxiliaryVector;
		return true;
	}

	bool ReadParent(std::shared_ptr<Candidate>* parent) const override
	{
		if (fBeing->ended)
			return false;
		// True with a null parent means that no being runs under the parent's pid. Start gives
		// every being the parent 1, so this is the case until the story starts a pid 1.
		if (parent != nullptr)
			*parent = fWorld.ViewOf(fWorld.Running(fBeing->parent));
		return true;
	}

	PidFileSays ReadPidFile(const std::string& path, const UserIds&)
		const override
	{
		// A missing file names nobody, and pid 0 stands for a file still empty. For a being
		// started at 1001000, a file with its pid written at 1000000 does not name it, while one
		// written at 1001000 or later does, until the being ends.
		auto found = fWorld.fPidFiles.find(path);
		if (found == fWorld.fPidFiles.end())
			return kNamesNotIt;
		if (found->second.pid == 0)
			return kBeingWritten;
		// Written before the being started, it names an earlier one.
		return found->second.pid == fBeing->pid && !fBeing->ended
			&& found->second.written >= bigtime_t(fBeing->startTime)
			? kNamesIt : kNamesNotIt;
	}

	bool ReadFlags(uint32& flags) const override
	{
		if (fBeing->ended)
			return false;
		flags = B_MULTIPLE_LAUNCH | B_BACKGROUND_APP;
		return true;
	}

private:
	const StoryWorld& fWorld;
	std::shared_ptr<Being> fBeing;
};


std::shared_ptr<Being>
StoryWorld::Start(pid_t pid, const std::string& executable,
	const std::string& commandLine, uid_t user)
{
	// Registers the file, so that a view's Identify can find it.
	IdOf(executable);
	// The counter makes the auxiliary vector differ for each run: "auxv 1", then "auxv 2".
	auto being = std::make_shared<Being>(Being{pid, uint64(fNow), executable,
		commandLine, "auxv " + std::to_string(++fRuns), 1, user});
	// End a pid before starting it again: replacing it here would leave the earlier being with
	// ended still false.
	fRunning[pid] = being;
	fNow += 1000;
	return being;
}


std::shared_ptr<Being>
StoryWorld::Fork(pid_t child, pid_t parent)
{
	std::shared_ptr<Being> from = Running(parent);
	// The child copies everything, the auxiliary vector included, and then gets its own pid, start
	// time and parent. Until an Exec, it looks like another process of the same run.
	auto being = std::make_shared<Being>(*from);
	being->pid = child;
	being->startTime = uint64(fNow);
	being->parent = parent;
	fRunning[child] = being;
	fNow += 1000;
	return being;
}


void
StoryWorld::Exec(pid_t pid, const std::string& executable,
	const std::string& commandLine)
{
	IdOf(executable);
	std::shared_ptr<Being> being = Running(pid);
	being->executable = executable;
	being->commandLine = commandLine;
	// Pid and start time stay the same through an exec, so the new vector is what shows a new run,
	// even of the same executable.
	being->auxiliaryVector = "auxv " + std::to_string(++fRuns);
}


std::vector<Fact>
StoryWorld::End(pid_t pid)
{
	std::shared_ptr<Being> being = Running(pid);
	// Marked before the facts are gathered, so the views in them already say that they have ended.
	// The local pointer keeps the being alive past the erase.
	being->ended = true;
	fRunning.erase(pid);
	// Each follow of this very process reports its end.
	std::vector<Fact> ends;
	// A view that nobody holds any more locks to null and is skipped. The start time keeps out an
	// earlier process that had the same pid. Two followed views of one being give two facts.
	for (const std::weak_ptr<Candidate>& followed : fFollowed) {
		Facts::Ended fact{pid, followed.lock()};
		if (fact.process != nullptr && fact.process->Pid() == pid
			&& fact.process->StartTime() == being->startTime)
			ends.push_back(fact);
	}
	return ends;
}


std::string
StoryWorld::MakePort(pid_t pid, uint64 startTime, const std::string& signature)
{
	// The name is also the key in fPorts, as in "port sig 10 1000000". Whether such a process runs
	// is not checked here but in ProvePort, so a story can make a port whose owner is gone.
	std::string file = "port " + signature + " " + std::to_string(pid) + " "
		+ std::to_string(startTime);
	fPorts[file] = Port{pid, startTime, signature};
	return file;
}


void
StoryWorld::RemovePort(const std::string& file)
{
	fPorts.erase(file);
}


void
StoryWorld::WritePidFile(const std::string& path, pid_t pid)
{
	if (pid < 0)
		fPidFiles.erase(path);
	else
		fPidFiles[path] = PidFile{pid, fNow};
	fNow += 1000;
}


std::vector<pid_t>
StoryWorld::NewProcesses()
{
	// A pid that went to a newcomer is new again.
	std::vector<pid_t> fresh;
	for (const auto& [pid, being] : fRunning) {
		if (fSeen.count({pid, being->startTime}) == 0)
			fresh.push_back(pid);
	}
	// Called after the comparison, because it replaces fSeen with the present processes. The
	// tracker's own calls of EveryProcess do so too, and what they saw is no longer new here.
	EveryProcess();
	return fresh;
}


FileId
StoryWorld::IdOf(const std::string& path)
{
	// A known path keeps its first identity. The number is taken before the insertion, so the
	// first path gets 1 and the second 2; as no path is removed, none repeats.
	auto [found, added] = fFiles.try_emplace(path,
		FileId{1, ino_t(fFiles.size() + 1)});
	return found->second;
}


std::shared_ptr<Being>
StoryWorld::Running(pid_t pid) const
{
	auto found = fRunning.find(pid);
	return found != fRunning.end() ? found->second : nullptr;
}


// Leaves fSeen alone, unlike EveryProcess, so asking does not change what NewProcesses returns
// next.
std::vector<pid_t>
StoryWorld::RunningPids() const
{
	std::vector<pid_t> pids;
	for (const auto& [pid, being] : fRunning)
		pids.push_back(pid);
	return pids;
}


// Makes a new object at each call. Unfollow and Ended compare addresses, so they tell apart two
// views of the same being.
std::shared_ptr<Candidate>
StoryWorld::ViewOf(const std::shared_ptr<Being>& being) const
{
	return being != nullptr ? std::make_shared<BeingView>(*this, being)
		: nullptr;
}


std::shared_ptr<Candidate>
StoryWorld::Open(pid_t pid, std::optional<uint64> startTime, bool& shortage)
{
	fLooks++;
	// The flag is only ever set, so the caller must have cleared it to tell a shortage from a
	// process that is not there.
	if (fShortage) {
		shortage = true;
		return nullptr;
	}
	std::shared_ptr<Being> being = Running(pid);
	// A given start time refuses a newcomer that got the same pid.
	if (being == nullptr || (startTime && *startTime != being->startTime))
		return nullptr;
	return ViewOf(being);
}


bool
StoryWorld::ExecutableOf(pid_t pid, FileId& id, bool& hidden)
{
	std::shared_ptr<Being> being = Running(pid);
	if (being == nullptr)
		return false;
	// False with hidden set means that the process runs but its file may not be read; false alone
	// means that it does not run.
	if (being->unreadable) {
		hidden = true;
		return false;
	}
	id = IdOf(being->executable);
	return true;
}


std::optional<std::string>
StoryWorld::NameOf(pid_t pid)
{
	std::shared_ptr<Being> being = Running(pid);
	if (being == nullptr)
		return std::nullopt;
	return ProcessName(being->executable);
}


std::vector<pid_t>
StoryWorld::EveryProcess()
{
	std::vector<pid_t> pids;
	// Emptied first, so pairs of ended processes do not pile up.
	fSeen.clear();
	for (const auto& [pid, being] : fRunning) {
		pids.push_back(pid);
		fSeen.insert({pid, being->startTime});
	}
	return pids;
}


std::optional<pid_t>
StoryWorld::ReadPidFile(const std::string& path)
{
	auto found = fPidFiles.find(path);
	// A missing file and an empty one look the same here. The pid is returned whether or not it
	// runs.
	if (found == fPidFiles.end() || found->second.pid == 0)
		return std::nullopt;
	return found->second.pid;
}


std::optional<ProvenPort>
StoryWorld::ProvePort(const std::string& file, bool& shortage)
{
	if (fShortage) {
		shortage = true;
		return std::nullopt;
	}
	auto port = fPorts.find(file);
	if (port == fPorts.end())
		return std::nullopt;
	// Only a port of a user seen here is proven, whatever users the table
	// names.
	std::shared_ptr<Being> owner = Running(port->second.pid);
	// The owner must be the very process that made the port, not a newcomer with its pid, and must
	// still hold it.
	if (owner == nullptr || owner->startTime != port->second.startTime
		|| !owner->holdsPort || !IsVisibleUser(owner->user, User(), {}))
		return std::nullopt;
	return ProvenPort{file, port->second.signature, ViewOf(owner)};
}


std::vector<PortProof>
StoryWorld::ProvePorts(const std::vector<std::string>& files)
{
	// Counts calls and not files; FindPorts does not count.
	fProofRuns++;
	std::vector<PortProof> proofs;
	for (const std::string& file : files) {
		PortProof proof;
		// Each file gets its proof in the order asked, with an empty port when it was not proven
		// and a shortage flag of its own.
		proof.port = ProvePort(file, proof.shortage);
		proofs.push_back(std::move(proof));
	}
	return proofs;
}


std::vector<ProvenPort>
StoryWorld::FindPorts(bool& shortage)
{
	std::vector<ProvenPort> proven;
	for (const auto& [file, port] : fPorts) {
		if (std::optional<ProvenPort> found = ProvePort(file, shortage))
			proven.push_back(*found);
	}
	return proven;
}


bool
StoryWorld::IsPortOfEndedProcess(const std::string& file)
{
	auto port = fPorts.find(file);
	if (port == fPorts.end())
		return false;
	std::shared_ptr<Being> owner = Running(port->second.pid);
	// A pid that went to a newcomer counts as ended too. An unknown file does not.
	return owner == nullptr || owner->startTime != port->second.startTime;
}


bool
StoryWorld::IsVisibleSocket(const std::string& file)
{
	return fPorts.count(file) != 0;
}


bool
StoryWorld::HasPortFile(const std::string& file)
{
	return fPorts.count(file) != 0;
}


bool
StoryWorld::FollowApplication(const std::shared_ptr<Candidate>& process)
{
	return FollowEnding(process);
}


bool
StoryWorld::FollowEnding(const std::shared_ptr<Candidate>& process)
{
	if (fFollowFails)
		return false;
	// Removed first, so that a view followed twice is listed once, at the end. When following
	// fails, an earlier follow stays as it was.
	Unfollow(*process);
	fFollowed.push_back(process);
	return true;
}


void
StoryWorld::Unfollow(const Candidate& process)
{
	std::erase_if(fFollowed, [&process](const auto& followed) {
		// Matches this very view and no other view of the same process.
		return followed.lock().get() == &process;
	});
}


PortName
StoryWorld::PortNameOf(const std::string& file) const
{
	// The port must exist, since at throws for an unknown name.
	const Port& port = fPorts.at(file);
	return PortName{port.pid, port.startTime, 0x1234, port.signature};
}


uid_t
StoryWorld::User()
{
	return geteuid();
}


team_id
StoryWorld::Bind(const std::shared_ptr<Candidate>& process,
	const std::shared_ptr<const SignatureTable::Entry>& entry)
{
	// The pid serves as the team, so binding a pid again replaces both its process and its scope.
	fBound[process->Pid()] = process;
	fScopes[process->Pid()] = entry != nullptr ? entry->memory
		: MemoryScope::kProcess;
	return process->Pid();
}


std::optional<MemoryScope>
StoryWorld::BoundScope(team_id team) const
{
	// BindEnded and Ended leave fScopes alone, so the last scope can still be asked for after the
	// team is gone.
	auto found = fScopes.find(team);
	if (found == fScopes.end())
		return std::nullopt;
	return found->second;
}


bool
StoryWorld::BindEnded(team_id team)
{
	auto found = fBound.find(team);
	// False only while the bound process still runs; a team that was not bound counts as ended.
	if (found != fBound.end() && !found->second->HasEnded())
		return false;
	fBound.erase(team);
	return true;
}


void
StoryWorld::Ended(const Candidate& process)
{
	auto found = fBound.find(process.Pid());
	// Only the view that is bound itself clears the binding, so late news of an earlier process
	// cannot drop a newcomer with the same pid.
	if (process.HasEnded() && found != fBound.end()
		&& found->second.get() == &process)
		fBound.erase(found);
}


void
StoryWorld::SayOtherUser(const Candidate& process,
	const std::string& executable, uid_t user)
{
	fOtherUsers.push_back(OtherUser{process.Pid(), executable, user});
}


void
StoryWorld::SayUnreadable(const Candidate& process, const std::string& name)
{
	fUnreadables.push_back(Unreadable{process.Pid(), name});
}


void
StoryWorld::SaySecond(const Candidate& process, const std::string&,
	const std::string&)
{
	fSeconds.push_back(process.Pid());
}


void
StoryWorld::Announce(const Notice& notice)
{
	fNotices.push_back(notice);
}
