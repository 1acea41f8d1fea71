// The lines of the signature table whose pid file does not exist while
// their program runs: the program's process is then no application, and
// nothing is watched. Each is said once on standard error, once a process
// of the program has run kGrace without the file, with where that program's
// pid file seems to be when a file it holds open, or one in /run, names
// its pid. Looked at when the roster is asked for an application, and
// again when the youngest such process has run kGrace.
#pragma once

#include <OS.h>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "linux/loop/Dispatcher.h"
#include "linux/support/FileDescriptor.h"
#include "linux/table/SignatureTable.h"

namespace BPrivate {

// How long a program may run before its pid file is written.
const bigtime_t kPidFileGrace = 10000000;

// A process that runs a line's program, and how long it has run.
struct ProgramRun {
	pid_t pid;
	bigtime_t age;
};

// What a line's missing pid file calls for: nothing (the file exists, or
// no process runs the program), saying it of the process that has run
// longest, or another look once the oldest has run kPidFileGrace.
struct MissingPidFileVerdict {
	enum Kind { kNothing, kSay, kWait };
	Kind kind = kNothing;
	pid_t pid = -1;     // kSay's
	bigtime_t wait = 0;  // kWait's
};

MissingPidFileVerdict JudgeMissingPidFile(bool exists, const std::vector<ProgramRun>& runs);

// A pid file found, and the pid it holds.
struct FoundPidFile {
	std::string path;
	pid_t pid;
};

// "the signature table FILE line N names the pid file PATH, which does not
// exist while pid PID has run its program for over 10 s; not watched:",
// then where its pid file seems to be, when `found` names one.
std::string DescribeMissingPidFile(const std::string& fileName,
	const SignatureTable::Entry& entry, pid_t pid,
	const std::optional<FoundPidFile>& found);

// How long the process that started at `startTime` (clock ticks after
// boot) has run.
bigtime_t RunTime(uint64 startTime);
// Where the pid file of the processes (those that run one program) seems
// to be: a file ending in ".pid" that one of them holds open and that holds
// its pid, or one in /run or a folder in it that holds the pid of one.
std::optional<FoundPidFile> FindPidFile(const std::vector<pid_t>& pids);

class MissingPidFiles {
public:
	explicit MissingPidFiles(Dispatcher& dispatcher);

	// Looks at each line with a pid file, and sets the timer for the next
	// look that a young process calls for.
	void Look();

private:
	// Says each line's pid file that is missing past the grace period; how
	// long until the next one may be, when a young process calls for it.
	std::optional<bigtime_t> SayMissing();
	void LookAgainIn(bigtime_t next);
	void Expired();
	void SayTimerFailure(int error);

	Dispatcher& fDispatcher;
	// The source goes before the descriptor it waits on.
	FileDescriptor fTimer;
	Dispatcher::Source fTimerSource;
};

}
