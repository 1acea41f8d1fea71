#include "linux/process/Process.h"

#include <algorithm>
#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/ioctl.h>
#include <linux/types.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace BPrivate {

namespace {

// What PIDFD_GET_INFO tells of a process descriptor's process, as far as
// its first version goes; the C library's headers here predate it.
struct PidInfo {
	__u64 mask;
	__u64 cgroup;
	__u32 pid;
	__u32 threadGroup;
	__u32 parent;
	__u32 uid;
	__u32 gid;
	__u32 effectiveUid;
	__u32 effectiveGid;
	__u32 savedUid;
	__u32 savedGid;
	__u32 filesystemUid;
	__u32 filesystemGid;
	__u32 unused;
};
static_assert(sizeof(PidInfo) == 64);

const __u64 kPidInfoCredentials = 1 << 1;
const unsigned long kGetPidInfo = _IOWR(0xFF, 11, PidInfo);

// Until a kernel without it says so.
std::atomic<bool> sHasPidInfo(true);

// Processes are held by descriptors, as many as there are applications to
// follow; the last few descriptors are kept back for the work on those
// already followed (reading /proc, sending a message, running a script):
// 64 of them, or a third of a limit lower than 192.
bool
LeavesReserve(int fd)
{
	rlimit limit;
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0
		|| limit.rlim_cur == RLIM_INFINITY)
		return true;
	rlim_t reserved = std::min<rlim_t>(64, limit.rlim_cur / 3);
	return static_cast<rlim_t>(fd) + reserved < limit.rlim_cur;
}


struct KeptName {
	const char* name;
	int flags;
	// A read that returns less than asked has read to the end: the kernel
	// copies all it has up to what is asked (not so for the files it
	// writes a page at a time, maps and smaps).
	bool shortReadEnds;
};

// In the order of Process::Kept. The task folder answers fstat, its links
// counting the threads, and opens its threads' files. The children's name
// is the main thread's folder within it.
const KeptName kKeptNames[] = {
	{"task", O_PATH | O_DIRECTORY, false},
	{"cmdline", O_RDONLY, true},
	{"maps", O_RDONLY, false},
	{"smaps", O_RDONLY, false},
	{"pagemap", O_RDONLY, false},
	{"children", O_RDONLY, false}
};
static_assert(std::size(kKeptNames)
	== static_cast<size_t>(Process::Kept::kCount));


bool
IsMemoryFile(Process::Kept which)
{
	return which == Process::Kept::kMaps || which == Process::Kept::kSmaps
		|| which == Process::Kept::kPagemap;
}


}


Process::Process(pid_t pid, FileDescriptor descriptor)
	:
	fPid(pid),
	fStartTime(0),
	fDescriptor(std::move(descriptor))
{
}


std::shared_ptr<Process>
Process::Open(pid_t pid, std::optional<uint64> startTime)
{
	if (pid <= 0)
		return nullptr;
	// By system call: the C library's header declares these without C
	// linkage for C++.
	FileDescriptor descriptor(static_cast<int>(syscall(SYS_pidfd_open, pid,
		0)));
	if (!descriptor.IsValid())
		return nullptr;
	std::shared_ptr<Process> process(new Process(pid, std::move(descriptor)));
	StatLine stat;
	if (!process->ReadStat(stat)) {
		if (errno == ENOENT)
			errno = ESRCH;
		return nullptr;
	}
	// Ended is what the descriptor says (ReadStat asks it): all of its
	// threads gone. A main thread that has ended alone leaves a process
	// whose state reads as a zombie while its other threads still run,
	// holding its files.
	if (startTime && stat.startTime != *startTime) {
		errno = ESRCH;
		return nullptr;
	}
	process->fStartTime = stat.startTime;
	return process;
}


std::shared_ptr<Process>
Process::OpenToFollow(pid_t pid, std::optional<uint64> startTime)
{
	std::shared_ptr<Process> process = Open(pid, startTime);
	if (process != nullptr && !LeavesReserve(process->Descriptor())) {
		errno = EMFILE;
		return nullptr;
	}
	return process;
}


bool
Process::HasEnded() const
{
	pollfd ended = {fDescriptor.Get(), POLLIN, 0};
	return poll(&ended, 1, 0) != 0;
}


FileDescriptor
Process::OpenFile(const char* name, int flags) const
{
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/%s", (int)fPid, name);
	FileDescriptor file(open(path, flags | O_CLOEXEC));
	// Opened while the process still ran: the file is this process's,
	// and stays so after its pid is taken again.
	if (file.IsValid() && HasEnded()) {
		file.Reset();
		errno = ESRCH;
	}
	return file;
}


bool
Process::ReadFile(const char* name, std::string& text, size_t limit) const
{
	FileDescriptor file = OpenFile(name);
	return file.IsValid() && ReadWhole(file.Get(), text, limit);
}


bool
Process::ReadStat(StatLine& stat) const
{
	std::string text;
	return ReadFile("stat", text) && ParseStat(text, stat);
}


bool
Process::ReadName(std::string& name) const
{
	std::string text;
	return ReadFile("stat", text) && ParseStatName(text, name);
}


bool
Process::ReadIds(UserIds& ids) const
{
	return ReadIds(ids, true);
}


bool
Process::ReadIdsKept(UserIds& ids) const
{
	return ReadIds(ids, false);
}


bool
Process::ReadIds(UserIds& ids, bool checkEnded) const
{
	// The kernel's answer in one call where it has one (Linux 6.13),
	// otherwise the status file's text.
	if (sHasPidInfo) {
		PidInfo info = {};
		info.mask = kPidInfoCredentials;
		if (ioctl(fDescriptor.Get(), kGetPidInfo, &info) == 0) {
			ids.uid = info.uid;
			ids.effectiveUid = info.effectiveUid;
			ids.savedUid = info.savedUid;
			ids.gid = info.gid;
			return !checkEnded || !HasEnded();
		}
		if (errno == ESRCH)
			return false;
		if (errno == ENOTTY || errno == EINVAL)
			sHasPidInfo = false;
	}
	std::string text;
	return ReadFile("status", text) && ParseIds(text, ids);
}


bool
Process::CountThreads(int32& threads) const
{
	// The task folder counts a link per thread besides its own two; asked
	// by path, the answer is this process's if it still runs afterwards.
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/task", (int)fPid);
	struct stat folder;
	if (stat(path, &folder) != 0 || folder.st_nlink < 3 || HasEnded())
		return false;
	threads = static_cast<int32>(folder.st_nlink - 2);
	return true;
}


std::shared_ptr<const FileDescriptor>
Process::KeptFile(Kept which) const
{
	std::lock_guard<std::mutex> guard(fKeptLock);
	std::shared_ptr<const FileDescriptor>& kept
		= fKept[static_cast<size_t>(which)];
	if (kept == nullptr) {
		const KeptName& file = kKeptNames[static_cast<size_t>(which)];
		char name[32];
		if (which == Kept::kChildren)
			snprintf(name, sizeof(name), "task/%d/%s", (int)fPid, file.name);
		else
			snprintf(name, sizeof(name), "%s", file.name);
		FileDescriptor opened = OpenFile(name, file.flags);
		if (!opened.IsValid())
			return nullptr;
		kept = std::make_shared<const FileDescriptor>(std::move(opened));
	}
	return kept;
}


void
Process::ForgetMemoryFiles() const
{
	std::lock_guard<std::mutex> guard(fKeptLock);
	for (size_t which = 0; which < fKept.size(); which++) {
		if (IsMemoryFile(static_cast<Kept>(which)))
			fKept[which].reset();
	}
}


bool
Process::ReadKeptFile(Kept which, std::string& text, size_t limit) const
{
	std::shared_ptr<const FileDescriptor> file = KeptFile(which);
	return file != nullptr && ReadWholeFromStart(file->Get(), text, limit,
		kKeptNames[static_cast<size_t>(which)].shortReadEnds);
}


bool
Process::CountThreadsKept(int32& threads) const
{
	// The folder's links are counted when it is asked, for the process
	// whose folder it is; none are added once that has gone.
	std::shared_ptr<const FileDescriptor> task = KeptFile(Kept::kTask);
	struct stat folder;
	if (task == nullptr || fstat(task->Get(), &folder) != 0
		|| folder.st_nlink < 3)
		return false;
	threads = static_cast<int32>(folder.st_nlink - 2);
	return true;
}


std::string
Process::Executable() const
{
	std::string path = ExecutablePath(fPid);
	// Read while the process ran: the link was this process's.
	return HasEnded() ? std::string() : path;
}


status_t
Process::Signal(int signal) const
{
	return syscall(SYS_pidfd_send_signal, fDescriptor.Get(), signal, nullptr,
			0) == 0
		? B_OK : B_BAD_TEAM_ID;
}

}
