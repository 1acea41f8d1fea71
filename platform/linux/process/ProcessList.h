// Looking over the processes in /proc cheaply, by pid: hints only, since a
// pid is no process (see Process.h), for choosing which ones to look at.
#pragma once

#include <compare>
#include <string>
#include <sys/types.h>
#include <vector>

#include "linux/support/FileId.h"

namespace BPrivate {

// A process's entry in /proc. Its inode number comes with the directory
// read, and a pid that has gone to a new process shows a new one, so two
// readings tell the processes that are new without reading any of them.
struct ProcEntry {
	pid_t pid;
	ino_t inode;

	auto operator<=>(const ProcEntry&) const = default;
};

// Every process in /proc, ordered by pid, in one read of the directory.
std::vector<ProcEntry> ReadProcessList();
// The entries of `now` that `before` lacks; both ordered.
std::vector<ProcEntry> NewProcesses(const std::vector<ProcEntry>& now,
	const std::vector<ProcEntry>& before);
// The file that the pid runs now; false when it cannot be seen, errno
// EACCES when this process may not see it (another user's process).
bool ExecutableIdOf(pid_t pid, FileId& id);
// The name that the pid runs under (ProcessName).
bool ProcessNameOf(pid_t pid, std::string& name);

}
