#include "linux/roster/adapters/LinuxHost.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "linux/host/UserDatabase.h"
#include "linux/ports/PortFile.h"
#include "linux/process/ProcessList.h"
#include "linux/process/Visibility.h"
#include "linux/roster/adapters/LinuxProcess.h"
#include "linux/roster/adapters/TeamTable.h"
#include "linux/support/Descriptors.h"
#include "linux/support/Warn.h"
#include "linux/table/PidFile.h"

namespace BPrivate {

namespace {

ProvenPort
Proven(const PortFile& port)
{
	return ProvenPort{PortFileName(port.Name()), port.Name().signature,
		std::make_shared<LinuxProcess>(port.Owner())};
}

}


LinuxHost::LinuxHost(Dispatcher& dispatcher, int portFolder,
	ProcScan& scan, EndHandler onEnd, Announcer announce)
	:
	fDispatcher(dispatcher),
	fPortFolder(portFolder),
	fScan(scan),
	fOnEnd(std::move(onEnd)),
	fAnnounce(std::move(announce)),
	fWords(dispatcher)
{
}


LinuxHost::~LinuxHost()
{
	StopFollowing();
}


void
LinuxHost::StopFollowing()
{
	fEnds.clear();
	fQuitEnds.clear();
	fWords.Stop();
}


uid_t
LinuxHost::User()
{
	return geteuid();
}


std::shared_ptr<Candidate>
LinuxHost::Open(pid_t pid, std::optional<uint64> startTime, bool& shortage)
{
	std::shared_ptr<Process> process = Process::OpenToFollow(pid, startTime);
	if (process == nullptr) {
		shortage = IsDescriptorShortage(errno);
		return nullptr;
	}
	return std::make_shared<LinuxProcess>(std::move(process));
}


bool
LinuxHost::ExecutableOf(pid_t pid, FileId& id, bool& hidden)
{
	if (ExecutableIdOf(pid, id))
		return true;
	hidden = errno == EACCES;
	return false;
}


std::optional<std::string>
LinuxHost::NameOf(pid_t pid)
{
	std::string name;
	if (!ProcessNameOf(pid, name))
		return std::nullopt;
	return name;
}


std::vector<pid_t>
LinuxHost::EveryProcess()
{
	return fScan.EveryProcess();
}


std::optional<pid_t>
LinuxHost::ReadPidFile(const std::string& path)
{
	PidFile file = PidFile::Read(path);
	if (file.state != PidFile::kNamed)
		return std::nullopt;
	return file.pid;
}


std::vector<PortProof>
LinuxHost::ProvePorts(const std::vector<std::string>& files)
{
	std::vector<PortProof> proofs;
	for (const PortFile::Proof& proof : PortFile::Prove(fPortFolder, files)) {
		proofs.push_back(proof.port != nullptr
			? PortProof{Proven(*proof.port), false}
			: PortProof{std::nullopt, proof.shortage});
	}
	return proofs;
}


std::vector<ProvenPort>
LinuxHost::FindPorts(bool& shortage)
{
	std::vector<ProvenPort> proven;
	for (const auto& port : PortFile::Find([](const PortName&) {
			return true; }, &shortage))
		proven.push_back(Proven(*port));
	return proven;
}


bool
LinuxHost::IsPortOfEndedProcess(const std::string& file)
{
	return PortFile::IsPortOfEndedProcess(fPortFolder, file);
}


bool
LinuxHost::IsVisibleSocket(const std::string& file)
{
	struct stat st;
	return fstatat(fPortFolder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
		&& S_ISSOCK(st.st_mode) && IsVisibleUser(st.st_uid);
}


bool
LinuxHost::HasPortFile(const std::string& file)
{
	return faccessat(fPortFolder, file.c_str(), F_OK, AT_SYMLINK_NOFOLLOW)
		== 0;
}


bool
LinuxHost::FollowApplication(const std::shared_ptr<Candidate>& process)
{
	if (Follow(process))
		return true;
	int error = errno;
	WarnErrno("cannot follow team " + std::to_string(process->Pid()), error,
		"it is not announced");
	return false;
}


bool
LinuxHost::FollowEnding(const std::shared_ptr<Candidate>& process)
{
	return Follow(process);
}


bool
LinuxHost::Follow(const std::shared_ptr<Candidate>& process)
{
	// The source has a token of its own, but the descriptor's readiness is
	// checked all the same (Tracker): only this process's end counts.
	pid_t pid = process->Pid();
	std::weak_ptr<Candidate> followed = process;
	Dispatcher::Source source = fDispatcher.Add(
		LinuxProcess::Of(*process)->Descriptor(),
		[this, pid, followed](uint32) {
			Facts::Ended fact{pid, followed.lock()};
			if (fact.process != nullptr)
				fOnEnd(fact);
		}, Dispatcher::kFirst);
	if (!source.IsValid())
		return false;
	fEnds[process.get()] = std::move(source);
	return true;
}


void
LinuxHost::Unfollow(const Candidate& process)
{
	fEnds.erase(&process);
}


team_id
LinuxHost::Bind(const std::shared_ptr<Candidate>& process,
	const std::shared_ptr<const SignatureTable::Entry>& entry)
{
	return TeamTable::Bind(LinuxProcess::Of(*process), entry);
}


bool
LinuxHost::BindEnded(team_id team)
{
	return TeamTable::BindEnded(team);
}


void
LinuxHost::Ended(const Candidate& process)
{
	std::shared_ptr<Process> held = LinuxProcess::Of(process);
	TeamTable::Ended(*held);
	// Its port went first: it stays the team until it ends, and its id
	// may never be asked about again, so the table is told of that end.
	// The handler holds the process, whose descriptor the source waits on.
	// One wait a pid: a process that quits again and again as it runs is
	// seen through another view each time, and the last one that quit is
	// the one the table may still hold.
	pid_t pid = held->Pid();
	auto known = fQuitEnds.find(pid);
	if (held->HasEnded()
		|| (known != fQuitEnds.end() && known->second.process == held.get()))
		return;
	Dispatcher::Source source = fDispatcher.Add(held->Descriptor(),
		[this, pid, held](uint32) {
			TeamTable::Ended(*held);
			fQuitEnds.erase(pid);
		});
	if (source.IsValid())
		fQuitEnds[pid] = QuitEnd{held.get(), std::move(source)};
}


bigtime_t
LinuxHost::Now()
{
	return system_time();
}


void
LinuxHost::SayShortage(bool isShort)
{
	SayDescriptorShortage(isShort);
}


void
LinuxHost::SayOtherUser(const Candidate& process,
	const std::string& executable, uid_t user)
{
	// Only a daemon of root says it: another one sees no other user's
	// executables, short of a capability to, and is not to speak of them.
	if (geteuid() != 0)
		return;
	std::string name = UserName(user);
	fWords.Say("other " + executable + '\0' + name,
		"pid " + std::to_string(process.Pid()) + " (" + executable
			+ ") runs as user " + name + ", which the table line does not "
			"name; not watched",
		"processes of " + executable + " run as user " + name + ", which "
			"the table line does not name; not watched");
}


void
LinuxHost::SayUnreadable(const Candidate& process, const std::string& name)
{
	fWords.Say("unreadable " + name,
		"pid " + std::to_string(process.Pid()) + " (" + name + ") runs as "
			"root, and this process, as user " + UserName(geteuid())
			+ ", may not read which program it runs; not watched: run this "
			"process as root to have root's table programs watched",
		"root's processes under the name " + name + ", whose program this "
			"process may not read; not watched");
}


void
LinuxHost::SaySecond(const Candidate& process,
	const std::string& signature, const std::string& executable)
{
	UserIds ids;
	std::string user = process.ReadIds(ids) ? UserName(ids.uid) : "unknown";
	std::string program = signature + " (" + executable + ")";
	// Caught between its exec and the new program's setting up of its
	// arguments, a process has no command line yet: the file it runs is
	// named instead.
	std::string command = process.CommandLine();
	if (command.empty())
		command = executable;
	fWords.Say("second " + program + '\0' + user,
		"pid " + std::to_string(process.Pid()) + " ("
			+ RosterWords::Printable(command) + "), user "
			+ user + ", is a second instance of " + program
			+ "; not watched",
		"second instances of " + program + ", user " + user
			+ "; not watched");
}


void
LinuxHost::Announce(const Notice& notice)
{
	fAnnounce(notice);
}

}
