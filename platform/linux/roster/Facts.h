// What the roster's sources report, for its tracker (Tracker.h) to decide
// on: one fact for each thing that happened, as it was read from the
// kernel. The tracker puts facts of its own on the same queue when one
// teaches it that more is to be looked at.
#pragma once

#include <OS.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linux/roster/ProcessView.h"
#include "linux/support/FileId.h"
#include "linux/table/SignatureTable.h"

namespace BPrivate {

struct PortProof;

struct Fact {
	enum Kind {
		// The port folder: a file under a port's name was made (`file`),
		// touched by its application once bound, moved in, or went; or
		// events were lost, and the ports there are now count.
		kPortMade,
		kPortBound,
		kPortMovedIn,
		kPortGone,
		kPortsLost,
		// The table's programs: process `pid` opened one to run it
		// (`opened`) or closed one (`closed`, a run that failed or ended).
		kProgramRun,
		// The table is another one (`table`, whose executables are
		// `files`, run under `names`), or the files its executables name
		// changed (`files`, `names`): every process may be another
		// application now.
		kTableChanged,
		kProgramsReplaced,
		// A pid file may name another process.
		kPidFilesChanged,
		// A scan of /proc is due: `pids` are new since the last one, or gone
		// since.
		kScanDue,
		// A look at the processes followed is due.
		kFollowedDue,
		// The process of `process`, followed by its descriptor, ended.
		kEnded,
		// A lookup is to answer: ends that happened count first.
		kLookupDue,

		// The tracker's own: a look at `pid` (whose exec may be under way,
		// `underWay`); a look at each of `pids` from the `next`, one at a
		// time, so that many looks take one fact; at a process followed;
		// at what the pid files name; the launch of `process` under
		// `signature` (a line's whose executable is `file`); a descriptor
		// freed; the end of a look at everything after a shortage; a look
		// at the oldest run of `signature` left unannounced.
		kLookAt,
		kLookAtEach,
		kLookAgain,
		kPidFilesDue,
		kLaunch,
		kDescriptorFreed,
		kCatchUpDone,
		kPromoteDue,
	};

	explicit Fact(Kind factKind) : kind(factKind) {}

	Kind kind;
	pid_t pid = -1;
	bool opened = false;
	bool closed = false;
	bool underWay = false;
	// A launch's: its process was said to be a second server already.
	bool saidSecond = false;
	std::string file;
	std::string signature;
	MemoryScope memory = MemoryScope::kProcess;  // a launch's
	std::shared_ptr<ProcessView> process;
	std::shared_ptr<const SignatureTable> table;
	std::set<FileId> files;
	std::set<std::string> names;
	std::vector<pid_t> pids;
	size_t next = 0;
	// A port's appearance: its proof, once the tracker has made it, with
	// those of the others queued then.
	std::shared_ptr<const PortProof> proof;
};

// A launch or quit notice, as the roster's watchers receive it.
struct Notice {
	uint32 what;  // B_SOME_APP_LAUNCHED or B_SOME_APP_QUIT
	std::string signature;
	team_id team;
	uint32 flags;
};

}
