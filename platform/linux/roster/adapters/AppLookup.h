// Which applications run. Two kinds are known: applications built on this
// platform, each with a proven message port (PortFile.h), and other
// programs that the signature table names (SignatureTable.h), as
// roster/TableMatch.h tells them. Only those of this process's user and of
// root are seen.
#pragma once

#include <OS.h>
#include <Roster.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linux/process/Process.h"
#include "linux/roster/tracker/TableMatch.h"
#include "linux/support/FileId.h"
#include "linux/table/SignatureTable.h"

namespace BPrivate {

// A record of one running application.
struct RunningApp {
	std::shared_ptr<Process> process;
	std::string signature;
	std::string portFile;  // the port's name; empty for a table program
	uint32 flags = B_MULTIPLE_LAUNCH;  // from its executable, once launched
	// A table program's line, as matched; null for an application with a
	// port.
	std::shared_ptr<const SignatureTable::Entry> entry;

	bool HasPort() const { return !portFile.empty(); }
};

class PortFile;

// The application of a proven port.
RunningApp PortApp(const PortFile& port);

// Whether the process is an application of the table (TableAppOf), and
// which one: a member of a tree is none.
bool IsTableApp(const std::shared_ptr<Process>& process,
	const std::shared_ptr<const SignatureTable>& table, RunningApp& app);

// The files that the table's executables name now.
std::set<FileId> TableFiles(const SignatureTable& table);
// The names that processes which run them have (ProcessName): by each
// executable's path as the table writes it, or as its links lead.
std::set<std::string> TableNames(const SignatureTable& table);

// Every running application of both kinds.
std::vector<RunningApp> RunningApps();
// The application the process is, if it is one: that of its proven port,
// which goes to `port` when asked for, or else of the table.
bool FindApp(const std::shared_ptr<Process>& process, RunningApp& app,
	std::unique_ptr<PortFile>* port = nullptr);
// Of the applications with the signature, the one that started first.
const RunningApp* FirstWithSignature(const std::vector<RunningApp>& apps,
	const std::string& signature);

}
