// One process, held by a process descriptor: whatever is asked of it
// afterwards concerns that process alone, never one that later gets its
// pid, and once it has ended every question answers so.
#ifndef _LINUX_PROCESS_H
#define _LINUX_PROCESS_H

#include <OS.h>

#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "linux/process/Proc.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

class Process {
public:
	// The process that now has the pid, if it runs (a zombie has ended)
	// and, when a start time is given, started at that time. Null
	// otherwise, errno ESRCH when no such process runs; running out of
	// descriptors is said on standard error.
	static std::shared_ptr<Process> Open(pid_t pid,
		std::optional<uint64> startTime = std::nullopt);

	pid_t Pid() const { return fPid; }
	uint64 StartTime() const { return fStartTime; }
	// Readable once the process has ended.
	int Descriptor() const { return fDescriptor.Get(); }
	bool HasEnded() const;

	// A file of /proc/PID, opened while it belongs to this process.
	FileDescriptor OpenFile(const char* name, int flags = O_RDONLY) const;
	// The whole file, or its first `limit` bytes.
	bool ReadFile(const char* name, std::string& text,
		size_t limit = SIZE_MAX) const;
	bool ReadStat(ProcessStat& stat) const;
	// The name it runs under (ProcessName).
	bool ReadName(std::string& name) const;
	bool ReadIds(ProcessIds& ids) const;
	bool CountThreads(int32& threads) const;
	// The resolved path of the executable it runs; empty if unknown.
	std::string Executable() const;

	status_t Signal(int signal) const;

private:
	Process(pid_t pid, FileDescriptor descriptor);

	pid_t fPid;
	uint64 fStartTime;
	FileDescriptor fDescriptor;
};

}

#endif
