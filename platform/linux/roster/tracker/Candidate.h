// One process as the roster's tracker sees it, a candidate application:
// what the tracker may ask of it to tell which application it is. On
// Linux the answers come from /proc through the process's descriptor
// (LinuxProcess.h), so that each concerns that one process, never another
// that later gets its pid; tests answer from a story.
#pragma once

#include <SupportDefs.h>

#include <memory>
#include <string>
#include <sys/types.h>

#include "linux/process/Proc.h"
#include "linux/support/FileId.h"

namespace BPrivate {

class Candidate {
public:
	// What a pid file says of the process, whose ids are given.
	enum PidFileSays {
		kBeingWritten,  // it is empty, where the process's user may
		                // believe it
		kNamesIt,
		kNamesNotIt,    // another pid, none, or not to be believed
	};

	virtual ~Candidate() = default;

	virtual pid_t Pid() const = 0;
	// Clock ticks after boot: with the pid it names the process for good.
	virtual uint64 StartTime() const = 0;
	virtual bool HasEnded() const = 0;

	// The file it runs, while it runs.
	virtual bool Executable(FileId& id) const = 0;
	// The file that a path names now, its links followed.
	virtual bool Identify(const std::string& path, FileId& id) const = 0;
	virtual bool ReadIds(UserIds& ids) const = 0;
	// The name it runs under: its command's, cut short (ProcessName).
	virtual bool ReadName(std::string& name) const = 0;
	// Its arguments joined by single spaces, as far as a pattern reads
	// them; empty until its exec has set up the new program.
	virtual std::string CommandLine() const = 0;
	virtual bool ReadAuxiliaryVector(std::string& vector) const = 0;
	// False when its stat cannot be read; otherwise `parent`, when asked
	// for, is the process it was forked from, null once that has ended.
	virtual bool ReadParent(std::shared_ptr<Candidate>* parent) const = 0;
	virtual PidFileSays ReadPidFile(const std::string& path,
		const UserIds& ids) const = 0;
	// Its flags, as its executable states them.
	virtual bool ReadFlags(uint32& flags) const = 0;
};

}
