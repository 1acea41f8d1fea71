/*
 * Answers the tracker's questions about one process by passing them to the Process it shares
 * ownership of, and turns what comes back into the tracker's own types. Nothing is cached here, so
 * two calls can differ when the process execs, changes its ids or ends in between. The readers
 * that return bool report failure that way, and the caller must check it before using the output
 * argument.
 */
#include "linux/roster/adapters/LinuxProcess.h"

#include <sys/stat.h>

#include "linux/process/Visibility.h"
#include "linux/resources/AppIdentity.h"
#include "linux/table/CommandPattern.h"
#include "linux/table/PidFile.h"

namespace BPrivate {

LinuxProcess::LinuxProcess(std::shared_ptr<Process> process)
	:
	fProcess(std::move(process))
{
}


// The cast is not checked at run time, so a Candidate of another class must not come here. The
// reference returned is to the view's own member and lasts no longer than the view.
const std::shared_ptr<Process>&
LinuxProcess::Of(const Candidate& view)
{
	// The tracker holds only the views that this platform gave it.
	return static_cast<const LinuxProcess&>(view).Held();
}


pid_t
LinuxProcess::Pid() const
{
	return fProcess->Pid();
}


uint64
LinuxProcess::StartTime() const
{
	return fProcess->StartTime();
}


bool
LinuxProcess::HasEnded() const
{
	return fProcess->HasEnded();
}


bool
LinuxProcess::Executable(FileId& id) const
{
	// O_PATH is enough for fstat and needs no read permission on the program file itself.
	FileDescriptor file = fProcess->OpenFile("exe", O_PATH);
	struct stat st;
	if (!file.IsValid() || fstat(file.Get(), &st) != 0)
		return false;
	id = IdOf(st);
	return true;
}


bool
LinuxProcess::Identify(const std::string& path, FileId& id) const
{
	return IdentifyFile(path, id);
}


bool
LinuxProcess::ReadIds(UserIds& ids) const
{
	return fProcess->ReadIds(ids);
}


bool
LinuxProcess::ReadName(std::string& name) const
{
	return fProcess->ReadName(name);
}


std::string
LinuxProcess::CommandLine() const
{
	// Only what is matched is read, and a byte more that Matches cuts off:
	// the last byte read may be the null between two arguments, which
	// JoinArguments would drop as their end.
	std::string arguments;
	fProcess->ReadFile("cmdline", arguments, kMatchedLength + 1);
	return JoinArguments(arguments);
}


bool
LinuxProcess::ReadAuxiliaryVector(std::string& vector) const
{
	return fProcess->ReadFile("auxv", vector);
}


bool
LinuxProcess::ReadParent(std::shared_ptr<Candidate>* parent) const
{
	StatLine stat;
	if (!fProcess->ReadStat(stat))
		return false;
	// A null `parent` asks just whether the stat line can be read. With one given, the result is
	// still true when the parent cannot be opened, and *parent is then null.
	if (parent != nullptr) {
		std::shared_ptr<Process> process = Process::Open(stat.parent);
		*parent = process != nullptr
			? std::make_shared<LinuxProcess>(std::move(process)) : nullptr;
	}
	return true;
}


Candidate::PidFileSays
LinuxProcess::ReadPidFile(const std::string& path, const UserIds& ids)
	const
{
	PidFile file = PidFile::Read(path);
	std::optional<uid_t> user = SoleUser(ids);
	// An empty file counts as being written just when the ids come down to one user and the file
	// passes the check for that user; otherwise Names decides.
	if (file.state == PidFile::kEmpty && user && file.file.IsTrustedFor(*user))
		return kBeingWritten;
	return file.Names(*fProcess, ids) ? kNamesIt : kNamesNotIt;
}


bool
LinuxProcess::ReadFlags(uint32& flags) const
{
	AppIdentity identity;
	std::string problem;
	// Opened without O_PATH, unlike in Executable: the identity is read from the file's contents,
	// which such a descriptor does not allow.
	FileDescriptor executable = fProcess->OpenFile("exe");
	if (!executable.IsValid()
		|| ReadIdentity(executable.Get(), identity, problem) != B_OK)
		return false;
	flags = identity.flags;
	return true;
}

}
