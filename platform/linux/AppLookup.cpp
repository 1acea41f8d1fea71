/*
 * Finds running applications from two sources: port files, and processes whose executable is
 * listed in the signature table. Ports take precedence, and the table covers programs that have
 * none. RunningApps() lists both kinds, FindApp() examines one process, and both leave the table's
 * side to IsTableApp(), which also keeps forked children from counting as applications.
 */
#include "AppLookup.h"

#include <set>

#include "PortFile.h"

namespace BPrivate {

RunningApp
PortApp(const PortFile& port)
{
	return RunningApp{port.Owner(), port.Name().signature,
		PortFileName(port.Name())};
}


bool
IsTableApp(const std::shared_ptr<Process>& process,
	const SignatureTable& table, RunningApp& app, std::string* inherited)
{
	if (table.IsEmpty())
		return false;
	std::string executable = process->Executable();
	const std::string* signature = table.SignatureFor(executable);
	ProcessIds ids;
	ProcessStat stat;
	if (signature == nullptr || !process->ReadIds(ids)
		|| !IsVisibleProcess(ids) || !process->ReadStat(stat))
		return false;

	// A forked child shares its parent's executable and, until it runs
	// something new, its parent's auxiliary vector, which holds addresses
	// that differ from one run of a program to the next.
	std::shared_ptr<Process> parent = Process::Open(stat.parent);
	// Both the executable and the auxiliary vector must match for the process to be passed over as
	// a fork. A program that starts itself anew has the same executable but a fresh vector, so it
	// counts as an application of its own.
	if (parent != nullptr && parent->Executable() == executable) {
		std::string childVector, parentVector;
		if (process->ReadFile("auxv", childVector)
			&& parent->ReadFile("auxv", parentVector)
			&& childVector == parentVector) {
			if (inherited != nullptr)
				*inherited = childVector;
			return false;
		}
	}

	app.process = process;
	app.signature = *signature;
	app.portFile.clear();
	return true;
}


std::vector<RunningApp>
RunningApps()
{
	std::vector<RunningApp> apps;
	std::set<pid_t> withPort;
	for (const auto& port : PortFile::Find([](const PortName&) {
			return true; })) {
		// The first port file met for a team is the one listed; the set also keeps the loop over
		// processes below from listing that team again.
		if (withPort.insert(port->Name().team).second)
			apps.push_back(PortApp(*port));
	}

	std::shared_ptr<const SignatureTable> table = SignatureTable::Current();
	if (table->IsEmpty())
		return apps;
	for (pid_t pid : ListProcesses()) {
		// The executable's path first: it rules out nearly every process
		// for the cost of one call.
		if (withPort.count(pid) != 0
			|| table->SignatureFor(ExecutablePath(pid)) == nullptr)
			continue;
		RunningApp app;
		std::shared_ptr<Process> process = Process::Open(pid);
		if (process != nullptr && IsTableApp(process, *table, app))
			apps.push_back(app);
	}
	return apps;
}


bool
FindApp(const std::shared_ptr<Process>& process, RunningApp& app)
{
	// The start time is compared as well as the pid, because the system reuses pids: a port left
	// by an earlier process 812 must not be taken for that of the present 812.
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


// The earliest start wins, and the lower pid between equal starts, so the answer does not depend
// on the list's order. The result points into `apps` and is null when nothing matches; each
// matching entry must have a process.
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
