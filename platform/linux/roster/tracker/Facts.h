// What the roster's sources report, for its tracker (Tracker.h) to decide
// on: one fact for each thing that happened, as it was read from the
// kernel, its data already read into its fields. The tracker puts facts of
// its own on the same queue when one teaches it that more is to be looked
// at.
#pragma once

#include <OS.h>

#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "linux/ports/PortName.h"
#include "linux/roster/tracker/Candidate.h"
#include "linux/support/FileId.h"
#include "linux/table/SignatureTable.h"

namespace BPrivate {

struct PortProof;

namespace Facts {

// The port folder: a file under a port's name (`file`, read into `name`)
// was made, touched by its application once bound, or moved in. Its proof,
// once the tracker has made it, with those of the others queued then.
struct PortAppeared {
	enum How { kMade, kBound, kMovedIn };

	How how;
	std::string file;
	PortName name;
	std::shared_ptr<const PortProof> proof;
};

// The port's file went.
struct PortGone {
	std::string file;
	PortName name;
};

// Events of the port folder were lost: the ports there now count.
struct PortsLost {};

// Process `pid` opened a table program to run it, or closed one (a run
// that failed or ended).
struct ProgramRun {
	pid_t pid;
	bool opened;
	bool closed;
};

// The table is another one, whose executables are `files`, run under
// `names`: every process may be another application now.
struct TableChanged {
	std::shared_ptr<const SignatureTable> table;
	std::set<FileId> files;
	std::set<std::string> names;
};

// The files the table's executables name changed.
struct ProgramsReplaced {
	std::set<FileId> files;
	std::set<std::string> names;
};

// A pid file may name another process.
struct PidFilesChanged {};

// A scan of /proc is due: `pids` are new since the last one, or gone since.
struct ScanDue {
	std::vector<pid_t> pids;
};

// A look at the processes followed is due.
struct FollowedDue {};

// The process, followed by its descriptor through this view, ended.
struct Ended {
	pid_t pid;
	std::shared_ptr<Candidate> process;
};

// A lookup is to answer: ends that happened count first.
struct LookupDue {};

// The tracker's own: a look at `pid`, whose exec may be under way.
struct LookAt {
	pid_t pid;
	bool underWay = false;
};

// A look at each of `pids` from the `next`, one at a time, so that many
// looks take one fact.
struct LookAtEach {
	std::vector<pid_t> pids;
	size_t next = 0;
};

// A look at a process followed.
struct LookAgain {
	pid_t pid;
};

// A look at what the pid files name.
struct PidFilesDue {};

// The launch of a table program's process, of the line it matched (held
// with copies of its texts); it was said to be a second server already, or
// not.
struct Launch {
	std::shared_ptr<Candidate> process;
	std::shared_ptr<const SignatureTable::Entry> entry;
	bool saidSecond = false;
};

// A followed process's descriptor was freed.
struct DescriptorFreed {};

// The end of a look at everything after a shortage.
struct CatchUpDone {};

// A look at the oldest run of the signature left unannounced.
struct PromoteDue {
	std::string signature;
};

}

typedef std::variant<Facts::PortAppeared, Facts::PortGone, Facts::PortsLost,
	Facts::ProgramRun, Facts::TableChanged, Facts::ProgramsReplaced,
	Facts::PidFilesChanged, Facts::ScanDue, Facts::FollowedDue, Facts::Ended,
	Facts::LookupDue, Facts::LookAt, Facts::LookAtEach, Facts::LookAgain,
	Facts::PidFilesDue, Facts::Launch, Facts::DescriptorFreed,
	Facts::CatchUpDone, Facts::PromoteDue> Fact;

// A launch or quit notice, as the roster's watchers receive it.
struct Notice {
	uint32 what;  // B_SOME_APP_LAUNCHED or B_SOME_APP_QUIT
	std::string signature;
	team_id team;
	uint32 flags;
};

}
