// Which applications run. Two kinds are known: applications built on this
// platform, each with a proven message port (PortFile.h), and other
// programs that the signature table names (SignatureTable.h). Only those
// of this process's user and of root are seen.
#ifndef _LINUX_APP_LOOKUP_H
#define _LINUX_APP_LOOKUP_H

#include <OS.h>
#include <Roster.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linux/support/FileId.h"
#include "linux/process/Process.h"
#include "linux/table/SignatureTable.h"

namespace BPrivate {

// A record of one running application.
struct RunningApp {
	std::shared_ptr<Process> process;
	std::string signature;
	std::string portFile;  // the port's name; empty for a table program
	uint32 flags = B_MULTIPLE_LAUNCH;  // from its executable, once launched

	bool HasPort() const { return !portFile.empty(); }
};

class PortFile;

// The application of a proven port.
RunningApp PortApp(const PortFile& port);

// What the signature table makes of a process.
enum TableMatch {
	kNotNamed,     // it runs no executable that the table names
	kNotApp,       // it runs one, but no entry takes it, or as a user not
	               // seen here
	kForkedChild,  // forked from one that runs it, and has run nothing new
	kNotYetKnown,  // what decides cannot be read yet: its command line
	               // (in the middle of its exec) or its pid file (being
	               // written)
	kTableApp,     // an application, described in `app`
};

// Matches the process against the table: the first entry that takes it
// names it, if it is of a user seen here. An entry takes a process that
// runs the very file its executable names (a link to it counts, a copy
// does not) and, when the entry has a pattern, whose command line matches
// it, or, when it has a pid file, whose pid the file holds. Except by a
// pid file, a process must have run that file itself: a child forked from
// it that has not run anything new is none, and its inherited auxiliary
// vector goes to `inherited`, when asked, so that a caller can tell later
// whether it ran something new. A service that puts itself in the
// background ends up as such a child: only its pid file names it.
TableMatch MatchTable(const std::shared_ptr<Process>& process,
	const SignatureTable& table, RunningApp& app,
	std::string* inherited = nullptr);
inline bool
IsTableApp(const std::shared_ptr<Process>& process,
	const SignatureTable& table, RunningApp& app)
{
	return MatchTable(process, table, app) == kTableApp;
}

// The files that the table's executables name now.
std::set<FileId> TableFiles(const SignatureTable& table);

// Every running application of both kinds.
std::vector<RunningApp> RunningApps();
// The application the process is, if it is one.
bool FindApp(const std::shared_ptr<Process>& process, RunningApp& app);
// Of the applications with the signature, the one that started first.
const RunningApp* FirstWithSignature(const std::vector<RunningApp>& apps,
	const std::string& signature);

}

#endif
