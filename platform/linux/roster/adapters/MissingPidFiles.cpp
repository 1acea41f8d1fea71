/*
 * Reports table lines whose pid file does not exist although their program has been running for
 * longer than a grace period, and suggests where the real pid file may be. Look goes through the
 * table once; for programs still within the grace period it sets a one-shot timer, whose expiry
 * leads back to Look, until no line is left waiting. The search for the real file tries what the
 * processes hold open, then /run. Times are in microseconds.
 */
#include "linux/roster/adapters/MissingPidFiles.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include "linux/process/Process.h"
#include "linux/process/ProcessList.h"
#include "linux/support/FileId.h"
#include "linux/support/SayOnce.h"

namespace BPrivate {

namespace {

// Where services put their pid files: /run and the folders in it.
const char* const kRunFolder = "/run";


// CLOCK_BOOTTIME goes on counting while the system is suspended, as the start times in /proc do,
// so the two can be subtracted in RunTime.
bigtime_t
SinceBoot()
{
	timespec now;
	if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
		return 0;
	return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}


// The processes that run the file, with how long each has run.
std::vector<ProgramRun>
RunsOf(const FileId& program)
{
	std::vector<ProgramRun> runs;
	for (const ProcEntry& entry : ReadProcessList()) {
		FileId executable;
		if (!ExecutableIdOf(entry.pid, executable) || executable != program)
			continue;
		std::shared_ptr<Process> process = Process::Open(entry.pid);
		if (process != nullptr)
			runs.push_back(ProgramRun{entry.pid, RunTime(process->StartTime())});
	}
	return runs;
}


// Whether the file's text starts with the pid, as a pid file's does.
bool
HoldsPid(const std::string& path, pid_t pid)
{
	FILE* file = fopen(path.c_str(), "re");
	if (file == nullptr)
		return false;
	// %ld skips leading white space and stops after the digits, so "1234\n" gives 1234. An empty
	// file or one that starts with other text reads no number and does not match.
	long held = 0;
	bool read = fscanf(file, "%ld", &held) == 1;
	return fclose(file) == 0 && read && held == pid;
}


bool
EndsWithPid(const std::string& name)
{
	// Something must come before the suffix: "a.pid" passes, ".pid" alone does not.
	return name.size() > 4 && name.compare(name.size() - 4, 4, ".pid") == 0;
}


// The pid file at the path, when it holds one of the pids.
std::optional<FoundPidFile>
PidFileOf(const std::string& path, const std::vector<pid_t>& pids)
{
	for (pid_t pid : pids) {
		if (HoldsPid(path, pid))
			return FoundPidFile{path, pid};
	}
	return std::nullopt;
}


// A pid file of the pids among the files that the process holds open.
std::optional<FoundPidFile>
FindOpenPidFile(pid_t pid, const std::vector<pid_t>& pids)
{
	std::string fds = "/proc/" + std::to_string(pid) + "/fd";
	DIR* open = opendir(fds.c_str());
	if (open == nullptr)
		return std::nullopt;
	std::optional<FoundPidFile> found;
	while (!found) {
		dirent* entry = readdir(open);
		if (entry == nullptr)
			break;
		char target[4096];
		// readlinkat writes no terminating null, so the path is built from the length. The entries
		// "." and ".." are no links; the call fails for them and they are skipped.
		ssize_t length = readlinkat(dirfd(open), entry->d_name, target,
			sizeof(target) - 1);
		if (length <= 0)
			continue;
		std::string path(target, size_t(length));
		// Sockets and pipes have targets such as "socket:[123]", without a leading slash. A
		// deleted file's target ends in " (deleted)", so it fails the suffix test.
		if (path[0] == '/' && EndsWithPid(path))
			found = PidFileOf(path, pids);
	}
	closedir(open);
	return found;
}


// A pid file of the pids in /run or a folder in it.
std::optional<FoundPidFile>
FindRunPidFile(const std::vector<pid_t>& pids)
{
	std::vector<std::string> folders{kRunFolder};
	std::optional<FoundPidFile> found;
	// The list grows while it is walked, so it is gone through by index. Just the first round,
	// /run itself, adds folders: /run/a is read, /run/a/b is not.
	for (size_t i = 0; i < folders.size() && !found; i++) {
		DIR* folder = opendir(folders[i].c_str());
		if (folder == nullptr)
			continue;
		while (!found) {
			dirent* entry = readdir(folder);
			if (entry == nullptr)
				break;
			std::string name = entry->d_name;
			if (name == "." || name == "..")
				continue;
			std::string path = folders[i] + "/" + name;
			struct stat st;
			// lstat does not follow links, so a linked folder is not entered and a linked pid file
			// is not taken.
			if (lstat(path.c_str(), &st) != 0)
				continue;
			if (S_ISDIR(st.st_mode) && i == 0)
				folders.push_back(path);
			else if (S_ISREG(st.st_mode) && EndsWithPid(name))
				found = PidFileOf(path, pids);
		}
		closedir(folder);
	}
	return found;
}


}


// Each file is compared with all of the pids, since one process may hold open a file that names
// another, such as its parent. The result's pid is the one the file holds.
std::optional<FoundPidFile>
FindPidFile(const std::vector<pid_t>& pids)
{
	// The files the processes hold open first, then those under /run.
	for (pid_t pid : pids) {
		if (std::optional<FoundPidFile> found = FindOpenPidFile(pid, pids))
			return found;
	}
	return FindRunPidFile(pids);
}


bigtime_t
RunTime(uint64 startTime)
{
	long ticks = sysconf(_SC_CLK_TCK);
	if (ticks <= 0)
		return 0;
	// The start time is in clock ticks since boot. At 100 ticks a second, a start of 5000 is 50 s
	// after boot; 80 s after boot the process has run 30 s, or 30000000.
	return SinceBoot() - bigtime_t(startTime) * 1000000 / ticks;
}


// The process that has run longest decides, so a newly started one does not put off the report. If
// the grace were 60 s and the oldest run 45 s, the verdict would be to wait 15 s. With the file
// there or no runs, the verdict keeps its defaults.
MissingPidFileVerdict
JudgeMissingPidFile(bool exists, const std::vector<ProgramRun>& runs)
{
	MissingPidFileVerdict verdict;
	if (exists || runs.empty())
		return verdict;
	const ProgramRun* oldest = &runs.front();
	for (const ProgramRun& run : runs) {
		if (run.age > oldest->age)
			oldest = &run;
	}
	if (oldest->age >= kPidFileGrace) {
		verdict.kind = MissingPidFileVerdict::kSay;
		verdict.pid = oldest->pid;
	} else {
		verdict.kind = MissingPidFileVerdict::kWait;
		verdict.wait = kPidFileGrace - oldest->age;
	}
	return verdict;
}


std::string
DescribeMissingPidFile(const std::string& fileName,
	const SignatureTable::Entry& entry, pid_t pid,
	const std::optional<FoundPidFile>& found)
{
	return "the signature table " + fileName + " line "
		+ std::to_string(entry.line) + " names the pid file "
		+ std::string(entry.pidFile)
		+ ", which does not exist while pid " + std::to_string(pid)
		+ " has run " + std::string(entry.executable) + " for over "
		+ std::to_string(kPidFileGrace / 1000000) + " s; not watched: "
		+ (found ? "its pid file seems to be " + found->path + ", which holds "
			"pid " + std::to_string(found->pid)
			: std::string("see where the program writes its pid file"));
}


MissingPidFiles::MissingPidFiles(Dispatcher& dispatcher)
	:
	fDispatcher(dispatcher)
{
}


void
MissingPidFiles::Look()
{
	if (std::optional<bigtime_t> next = SayMissing())
		LookAgainIn(*next);
}


std::optional<bigtime_t>
MissingPidFiles::SayMissing()
{
	std::shared_ptr<const SignatureTable> table = SignatureTable::Current();
	// The shortest wait of the lines still in their grace period: waits of 8 s and 3 s give 3 s,
	// and the look after that works out the rest anew. It stays empty when no line waits.
	std::optional<bigtime_t> next;
	for (const SignatureTable::Entry& entry : table->Entries()) {
		struct stat st;
		// errno is that of the lstat just before it. Just these two errors show that the file is
		// absent; after another, such as EACCES, it may well exist, so the line is passed over.
		if (entry.pidFile.empty() || lstat(std::string(entry.pidFile).c_str(), &st) == 0
			|| (errno != ENOENT && errno != ENOTDIR))
			continue;
		FileId program;
		if (!IdentifyFile(std::string(entry.executable), program))
			continue;
		std::vector<ProgramRun> runs = RunsOf(program);
		MissingPidFileVerdict verdict = JudgeMissingPidFile(false, runs);
		if (verdict.kind == MissingPidFileVerdict::kSay) {
			std::vector<pid_t> pids;
			for (const ProgramRun& run : runs)
				pids.push_back(run.pid);
			SayOnce(DescribeMissingPidFile(SignatureTable::Path(),
				entry, verdict.pid, FindPidFile(pids)));
		} else if (verdict.kind == MissingPidFileVerdict::kWait)
			next = next ? std::min(*next, verdict.wait) : verdict.wait;
	}
	return next;
}


void
MissingPidFiles::LookAgainIn(bigtime_t next)
{
	// The timer is made at the first wait and then kept. It is stored once the dispatcher has
	// accepted it, so after a failure the next call tries again.
	if (!fTimer.IsValid()) {
		FileDescriptor timer(timerfd_create(CLOCK_MONOTONIC,
			TFD_NONBLOCK | TFD_CLOEXEC));
		if (timer.IsValid()) {
			fTimerSource = fDispatcher.Add(timer.Get(),
				[this](uint32) { Expired(); });
		}
		if (!fTimerSource.IsValid()) {
			SayTimerFailure(errno);
			return;
		}
		fTimer = std::move(timer);
	}
	itimerspec spec = {};
	spec.it_value.tv_sec = next / 1000000;
	// A value of zero would disarm the timer, so one nanosecond is added. A wait of 2500000
	// becomes 2 s and 500000001 ns; the largest remainder, 999999, gives 999999001, still under a
	// second. The interval stays zero, so it fires once.
	spec.it_value.tv_nsec = (next % 1000000) * 1000 + 1;
	if (timerfd_settime(fTimer.Get(), 0, &spec, nullptr) != 0)
		SayTimerFailure(errno);
}


void
MissingPidFiles::SayTimerFailure(int error)
{
	SayOnce(std::string("cannot time the next look at pid files "
		"that do not exist: ") + strerror(error) + "; they are looked at "
		"when the roster is asked again");
}


void
MissingPidFiles::Expired()
{
	uint64_t expirations;
	// Reading takes the expiration count, which leaves the timer unreadable until it next expires.
	// The descriptor does not block, so with no expiration pending the read fails and no look is
	// made.
	if (read(fTimer.Get(), &expirations, sizeof(expirations)) <= 0)
		return;
	Look();
}

}
