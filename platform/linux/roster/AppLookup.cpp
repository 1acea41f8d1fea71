#include "linux/roster/AppLookup.h"

#include <fcntl.h>
#include <set>

#include "linux/process/Visibility.h"
#include "linux/table/PidFile.h"
#include "linux/ports/PortFile.h"
#include "linux/process/ProcessList.h"

namespace BPrivate {

RunningApp
PortApp(const PortFile& port)
{
	return RunningApp{port.Owner(), port.Name().signature,
		PortFileName(port.Name())};
}


namespace {

// The file the process runs, while it runs.
bool
ReadExecutableId(const Process& process, FileId& id)
{
	FileDescriptor file = process.OpenFile("exe", O_PATH);
	struct stat st;
	if (!file.IsValid() || fstat(file.Get(), &st) != 0)
		return false;
	id = IdOf(st);
	return true;
}

}


TableMatch
MatchTable(const std::shared_ptr<Process>& process,
	const SignatureTable& table, RunningApp& app, std::string* inherited)
{
	FileId executable;
	if (table.IsEmpty() || !ReadExecutableId(*process, executable))
		return kNotNamed;
	const SignatureTable::Entry* entry = nullptr;
	bool named = false;
	ProcessIds ids;
	std::string commandLine;
	for (const SignatureTable::Entry& candidate : table.Entries()) {
		FileId id;
		if (!IdentifyFile(candidate.executable, id) || id != executable)
			continue;
		// Another user's process is none, whatever its command line says.
		if (!named && (!process->ReadIds(ids) || !IsVisibleProcess(ids)))
			return kNotApp;
		named = true;
		if (!candidate.pidFile.empty()) {
			PidFile file = PidFile::Read(candidate.pidFile);
			// Being written, where this process's user may believe it.
			if (file.state == PidFile::kEmpty
				&& file.file.IsTrustedFor(ids.effectiveUid))
				return kNotYetKnown;
			if (!file.Names(*process, ids.effectiveUid))
				continue;
		} else if (candidate.pattern != nullptr) {
			// Empty until its exec has set up the new program's memory.
			// Only what is matched is read, and a byte more that Matches
			// cuts off: the last byte read may be the null between two
			// arguments, which JoinArguments would drop as their end.
			if (commandLine.empty()) {
				std::string arguments;
				process->ReadFile("cmdline", arguments, kMatchedLength + 1);
				commandLine = JoinArguments(arguments);
				if (commandLine.empty())
					return kNotYetKnown;
			}
			if (!candidate.pattern->Matches(commandLine))
				continue;
		}
		entry = &candidate;
		break;
	}
	ProcessStat stat;
	if (entry == nullptr || !process->ReadStat(stat))
		return named ? kNotApp : kNotNamed;

	// A forked child shares its parent's executable and, until it runs
	// something new, its parent's auxiliary vector, which holds addresses
	// that differ from one run of a program to the next.
	std::shared_ptr<Process> parent = entry->pidFile.empty()
		? Process::Open(stat.parent) : nullptr;
	FileId parentExecutable;
	if (parent != nullptr && ReadExecutableId(*parent, parentExecutable)
		&& parentExecutable == executable) {
		std::string childVector, parentVector;
		if (process->ReadFile("auxv", childVector)
			&& parent->ReadFile("auxv", parentVector)
			&& childVector == parentVector) {
			if (inherited != nullptr)
				*inherited = childVector;
			return kForkedChild;
		}
	}

	app.process = process;
	app.signature = entry->signature;
	app.portFile.clear();
	return kTableApp;
}


std::set<FileId>
TableFiles(const SignatureTable& table)
{
	std::set<FileId> files;
	for (const SignatureTable::Entry& entry : table.Entries()) {
		FileId id;
		// An executable that cannot be identified is left out, and two paths to one file count
		// once.
		if (IdentifyFile(entry.executable, id))
			files.insert(id);
	}
	return files;
}


std::vector<RunningApp>
RunningApps()
{
	std::vector<RunningApp> apps;
	std::set<pid_t> withPort;
	for (const auto& port : PortFile::Find([](const PortName&) {
			return true; })) {
		// A team with two ports is listed once, by the port found first.
		if (withPort.insert(port->Name().team).second)
			apps.push_back(PortApp(*port));
	}

	std::shared_ptr<const SignatureTable> table = SignatureTable::Current();
	std::set<FileId> files = TableFiles(*table);
	// With no table file present no process can match, so the process list is not read.
	if (files.empty())
		return apps;
	for (const ProcessEntry& entry : ReadProcessList()) {
		// The executable first: it rules out nearly every process for the
		// cost of one call.
		pid_t pid = entry.pid;
		FileId executable;
		// A process listed by its port must not appear again as a table program.
		if (withPort.count(pid) != 0 || !ExecutableIdOf(pid, executable)
			|| files.count(executable) == 0)
			continue;
		RunningApp app;
		std::shared_ptr<Process> process = Process::Open(pid);
		// The file check was by pid alone; the match on the opened process decides.
		if (process != nullptr && IsTableApp(process, *table, app))
			apps.push_back(app);
	}
	return apps;
}


bool
FindApp(const std::shared_ptr<Process>& process, RunningApp& app)
{
	auto ports = PortFile::Find([&process](const PortName& name) {
		return name.team == process->Pid()
			&& name.startTime == process->StartTime();
	});
	if (!ports.empty()) {
		app = PortApp(*ports.front());
		app.process = process;
		return true;
	}
	return IsTableApp(process, *SignatureTable::Current(), app);
}


const RunningApp*
FirstWithSignature(const std::vector<RunningApp>& apps,
	const std::string& signature)
{
	const RunningApp* first = nullptr;
	for (const RunningApp& app : apps) {
		if (app.signature != signature)
			continue;
		const Process& process = *app.process;
		if (first == nullptr
			|| process.StartTime() < first->process->StartTime()
			|| (process.StartTime() == first->process->StartTime()
				&& process.Pid() < first->process->Pid()))
			first = &app;
	}
	return first;
}

}
