/*
 * Finds running applications from two sources, port files and the signature table, and puts both
 * into the same kind of record. RunningApps takes the ports first, then walks the process list for
 * table programs, skipping the pids that already gave a record. FindApp asks the same sources in
 * the same order about a single process, so a port found for it wins over its table line.
 */
#include "linux/roster/adapters/AppLookup.h"

#include <optional>
#include <set>
#include <stdlib.h>
#include <unistd.h>

#include "linux/ports/PortFile.h"
#include "linux/process/ProcessList.h"
#include "linux/roster/adapters/LinuxProcess.h"

namespace BPrivate {

RunningApp
PortApp(const PortFile& port)
{
	RunningApp app;
	app.process = port.Owner();
	app.signature = port.Name().signature;
	app.portFile = PortFileName(port.Name());
	return app;
}


bool
IsTableApp(const std::shared_ptr<Process>& process,
	const std::shared_ptr<const SignatureTable>& table, RunningApp& app)
{
	std::optional<SignatureTable::Entry> entry = TableAppOf(
		LinuxProcess(process), *table, geteuid());
	if (!entry.has_value())
		return false;
	app.process = process;
	app.signature = entry->signature;
	// HasPort goes by this name, and the caller may pass in a record that was filled before.
	app.portFile.clear();
	// The line goes with the application.
	app.entry = SignatureTable::Hold(*entry);
	return true;
}


std::set<FileId>
TableFiles(const SignatureTable& table)
{
	std::set<FileId> files;
	for (std::string_view path : table.Executables()) {
		FileId id;
		if (IdentifyFile(std::string(path), id))
			files.insert(id);
	}
	return files;
}


std::set<std::string>
TableNames(const SignatureTable& table)
{
	std::set<std::string> names;
	for (std::string_view path : table.Executables()) {
		names.insert(ProcessName(path));
		// Given a null buffer, realpath allocates its result, hence the free below. It fails for a
		// path that does not exist, and then just the name as written is kept.
		char* resolved = realpath(std::string(path).c_str(), nullptr);
		if (resolved != nullptr) {
			names.insert(ProcessName(resolved));
			free(resolved);
		}
	}
	return names;
}


std::vector<RunningApp>
RunningApps()
{
	std::vector<RunningApp> apps;
	std::set<pid_t> withPort;
	for (const auto& port : PortFile::Find([](const PortName&) {
			return true; })) {
		// A team may have several ports: insert reports true just for the first, so the team gets
		// one record.
		if (withPort.insert(port->Name().team).second)
			apps.push_back(PortApp(*port));
	}

	std::shared_ptr<const SignatureTable> table = SignatureTable::Current();
	std::set<FileId> files = TableFiles(*table);
	if (files.empty())
		return apps;
	for (const ProcEntry& entry : ReadProcessList()) {
		// The executable first: it rules out nearly every process for the
		// cost of one call.
		pid_t pid = entry.pid;
		FileId executable;
		if (withPort.count(pid) != 0 || !ExecutableIdOf(pid, executable)
			|| files.count(executable) == 0)
			continue;
		RunningApp app;
		std::shared_ptr<Process> process = Process::Open(pid);
		if (process != nullptr && IsTableApp(process, table, app))
			apps.push_back(app);
	}
	return apps;
}


bool
FindApp(const std::shared_ptr<Process>& process, RunningApp& app,
	std::unique_ptr<PortFile>* port)
{
	auto ports = PortFile::Find([&process](const PortName& name) {
		// A pid is used again after its process ends; the start time tells this process from an
		// earlier one with the same number.
		return name.team == process->Pid()
			&& name.startTime == process->StartTime();
	});
	if (!ports.empty()) {
		app = PortApp(*ports.front());
		app.process = process;
		if (port != nullptr)
			*port = std::move(ports.front());
		return true;
	}
	return IsTableApp(process, SignatureTable::Current(), app);
}


// The result points into `apps`, so it lasts until that vector changes; it is null when no
// application has the signature.
const RunningApp*
FirstWithSignature(const std::vector<RunningApp>& apps,
	const std::string& signature)
{
	const RunningApp* first = nullptr;
	for (const RunningApp& app : apps) {
		if (app.signature != signature)
			continue;
		const Process& process = *app.process;
		if (first == nullptr || NamedBefore(process.StartTime(), process.Pid(),
				first->process->StartTime(), first->process->Pid()))
			first = &app;
	}
	return first;
}

}
