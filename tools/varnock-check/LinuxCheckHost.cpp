/*
 * Answers the checker's questions from the running system. Most methods hand over to the
 * platform's own readers, while StateOf and ReadText ask the kernel themselves. No method here
 * keeps anything between calls, so a process that Pids lists may be gone when OpenProcess asks for
 * it, which then gives null.
 */
#include "LinuxCheckHost.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/host/UserDatabase.h"
#include "linux/process/Proc.h"
#include "linux/process/ProcessList.h"
#include "linux/roster/adapters/LinuxProcess.h"
#include "linux/roster/adapters/MissingPidFiles.h"
#include "linux/support/FileDescriptor.h"

using namespace BPrivate;

TrustedPath
LinuxCheckHost::Open(const std::string& path, TrustedPath::Kind kind)
{
	return TrustedPath::Open(path, kind);
}


std::shared_ptr<const SignatureTable>
LinuxCheckHost::ReadTable(const TrustedPath& file, const std::string& path,
	std::string& refusal)
{
	return SignatureTable::Read(file, path, refusal);
}


PidFile
LinuxCheckHost::ReadPidFile(const std::string& path)
{
	return PidFile::Read(path);
}


RunState
LinuxCheckHost::StateOf(const std::string& path)
{
	RunState state;
	struct stat st;
	if (stat(path.c_str(), &st) != 0) {
		// Missing as the daemon tells it: nothing there, or a link to
		// nothing.
		int error = errno;
		// A path through a plain file, such as /etc/passwd/x, gives ENOTDIR and stays kMissing,
		// the default; a folder that may not be searched gives EACCES and so kUnreachable.
		if (error != ENOENT && error != ENOTDIR) {
			state.kind = RunState::kUnreachable;
			state.error = error;
		}
		return state;
	}
	state.mode = st.st_mode;
	// The type comes first because X_OK on a folder means search and would pass. AT_EACCESS asks
	// for the effective user, the one User() returns, where plain access() would take the real
	// one.
	if (!S_ISREG(st.st_mode))
		state.kind = RunState::kNotPlainFile;
	else if (faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0)
		state.kind = RunState::kNotExecutable;
	else
		state.kind = RunState::kRunnable;
	return state;
}


std::vector<pid_t>
LinuxCheckHost::Pids()
{
	std::vector<pid_t> pids;
	for (const ProcEntry& entry : ReadProcessList())
		pids.push_back(entry.pid);
	return pids;
}


std::shared_ptr<Candidate>
LinuxCheckHost::OpenProcess(pid_t pid)
{
	std::shared_ptr<Process> process = Process::Open(pid);
	if (process == nullptr)
		return nullptr;
	return std::make_shared<LinuxProcess>(std::move(process));
}


std::string
LinuxCheckHost::UserName(uid_t user)
{
	// Unqualified, the name would find this method and recurse without end.
	return BPrivate::UserName(user);
}


uid_t
LinuxCheckHost::User()
{
	return geteuid();
}


bool
LinuxCheckHost::ReadText(const std::string& path, std::string& text,
	int& error)
{
	FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
	// CheckLimit takes ENOENT as the default limit and any other error as a problem.
	if (!file.IsValid() || !ReadWhole(file.Get(), text)) {
		error = errno;
		return false;
	}
	return true;
}


std::vector<std::string>
LinuxCheckHost::InstancesWithTables()
{
	return SignatureTable::InstancesWithTables();
}


bigtime_t
LinuxCheckHost::RunTime(uint64 startTime)
{
	return BPrivate::RunTime(startTime);
}


std::optional<FoundPidFile>
LinuxCheckHost::FindPidFile(const std::vector<pid_t>& pids)
{
	return BPrivate::FindPidFile(pids);
}
