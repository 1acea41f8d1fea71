// One process, held by a process descriptor: whatever is asked of it
// afterwards concerns that process alone, never one that later gets its
// pid, and once it has ended every question answers so.
#pragma once

#include <OS.h>

#include <array>
#include <fcntl.h>
#include <memory>
#include <mutex>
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
	// As Open, for a process to be held while it runs: refused (errno
	// EMFILE) where its descriptor would be one of the last few, which are
	// kept back for the work on those already held.
	static std::shared_ptr<Process> OpenToFollow(pid_t pid,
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
	bool ReadStat(StatLine& stat) const;
	// The name it runs under (ProcessName).
	bool ReadName(std::string& name) const;
	bool ReadIds(UserIds& ids) const;
	bool CountThreads(int32& threads) const;

	// The files of /proc/PID that a sample reads, kept open from one sample
	// to the next; kChildren is the main thread's task/PID/children.
	enum class Kept { kTask, kCmdline, kMaps, kSmaps, kPagemap, kChildren,
		kCount };
	// The file, opened as OpenFile opens it at the first call, then kept:
	// read it from its start (pread). It stays this process's: once the
	// process has ended it reads as empty or fails. Those of the memory
	// (maps, smaps, pagemap) hold the memory the process had when they were
	// opened, and read as empty once it runs another program, until
	// ForgetMemoryFiles lets them go. Null when it cannot be opened, errno
	// set.
	std::shared_ptr<const FileDescriptor> KeptFile(Kept which) const;
	void ForgetMemoryFiles() const;
	// ReadFile through the kept file.
	bool ReadKeptFile(Kept which, std::string& text,
		size_t limit = SIZE_MAX) const;
	// For a sample that has just seen the process run: its threads and its
	// ids through what is its own (the kept task folder, the descriptor),
	// with no look afterwards whether it still runs.
	bool CountThreadsKept(int32& threads) const;
	bool ReadIdsKept(UserIds& ids) const;

	// The resolved path of the executable it runs; empty if unknown.
	std::string Executable() const;

	status_t Signal(int signal) const;

private:
	Process(pid_t pid, FileDescriptor descriptor);

	bool ReadIds(UserIds& ids, bool checkEnded) const;

	pid_t fPid;
	uint64 fStartTime;
	FileDescriptor fDescriptor;
	mutable std::mutex fKeptLock;
	mutable std::array<std::shared_ptr<const FileDescriptor>,
		static_cast<size_t>(Kept::kCount)> fKept;
};

}
