#include "linux/app/LaunchClaim.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace BPrivate {

namespace {

// The claim's file has two bytes to lock. A team that puts its file at the
// name, or that has found a free file there and checks that it still is,
// holds the second ("passing"); one that runs holds both. A team that sees
// only the second held waits: whoever holds it either runs soon or lets go.
const off_t kRunningByte = 0;
const off_t kPassingByte = 1;

// Each turn looks at the name once and acts on it. Another user can only
// make a turn go again by making or removing something at the name between
// the look and the act, which this many times in a row does not happen; a
// turn that waits for a team passing or ending waits a moment, so that
// such a team is waited for ten seconds at most.
const int kTurns = 10000;

// How long a turn waits for a team that is passing, or ending.
const timespec kWaitTime = {0, 1000000};


// A signal that cuts the wait short is waited through.
void
WaitAMoment()
{
	timespec rest = kWaitTime;
	while (clock_nanosleep(CLOCK_MONOTONIC, 0, &rest, &rest) == EINTR) {
	}
}


flock
Range(short type, off_t start, off_t length)
{
	flock lock = {};
	lock.l_type = type;
	lock.l_whence = SEEK_SET;
	lock.l_start = start;
	lock.l_len = length;
	return lock;
}


bool
IsSameFile(const struct stat& a, const struct stat& b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}


// Whether the file may be one of this user's claims: a plain file of its
// own, under one name. Only this user's processes can open one (mode
// 0600); another name for it would be another user's hard link, which may
// name a claim of another of this user's programs.
bool
IsOwnFile(const struct stat& st)
{
	return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}


const char*
Kind(const struct stat& st)
{
	if (S_ISREG(st.st_mode))
		return "file";
	if (S_ISDIR(st.st_mode))
		return "folder";
	if (S_ISLNK(st.st_mode))
		return "symbolic link";
	if (S_ISFIFO(st.st_mode))
		return "fifo";
	if (S_ISSOCK(st.st_mode))
		return "socket";
	return "device";
}


enum Program { kThisProgram, kOtherProgram, kEnding };


// Whether the process runs that executable file as this user. One whose
// executable can no longer be read is ending: its memory goes before its
// files, and with them its locks.
Program
ProgramOf(pid_t pid, const struct stat& executable)
{
	std::string folder = "/proc/" + std::to_string(pid);
	struct stat process, file;
	if (stat(folder.c_str(), &process) != 0)
		return kEnding;
	if (process.st_uid != geteuid())
		return kOtherProgram;
	if (stat((folder + "/exe").c_str(), &file) != 0)
		return kEnding;
	return IsSameFile(file, executable) ? kThisProgram : kOtherProgram;
}


class Claimant {
public:
	Claimant(int folder, const std::string& folderPath,
		const struct stat& executable);
	~Claimant();

	FileDescriptor Claim(team_id& running, std::string& problem, int& error);

private:
	enum Outcome { kHeld, kRunning, kWait, kAgain, kFailed };

	Outcome TakeInPlace();
	Outcome NotOpened(int error);
	Outcome LockInPlace(int fd, off_t byte);
	Outcome StillInPlace(const struct stat& st);
	Outcome Place(bool taken);
	Outcome Settle();
	Outcome Hold();
	Outcome Holder(int fd);
	Outcome Taken();
	bool MakeOwn();
	bool TestLock(int fd, off_t start, off_t length, flock& lock);
	Outcome Fail(const char* what, int error);

	int fFolder;
	const struct stat& fExecutable;
	std::string fName;
	std::string fPath;
	int fTurns = kTurns;
	// The file of its own, made under a random name and locked passing;
	// `fOwnPlaced` once it has gone to the claim's name.
	FileDescriptor fOwn;
	std::string fOwnName;
	struct stat fOwnStat = {};
	bool fOwnPlaced = false;
	FileDescriptor fHeld;
	team_id fRunning = -1;
	std::string fProblem;
	int fError = 0;
};


Claimant::Claimant(int folder, const std::string& folderPath,
	const struct stat& executable)
	:
	fFolder(folder),
	fExecutable(executable)
{
	char name[96];
	snprintf(name, sizeof(name), ".launch-%u-%llu-%llu", (unsigned)geteuid(),
		(unsigned long long)executable.st_dev,
		(unsigned long long)executable.st_ino);
	fName = name;
	fPath = folderPath + "/" + fName;
}


Claimant::~Claimant()
{
	// The file of its own goes unless it is the claim; one that cannot be
	// removed stays under its random name, which no claim has.
	struct stat st;
	if (fOwn.IsValid() && !fOwnPlaced
		&& fstatat(fFolder, fOwnName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
		&& IsSameFile(st, fOwnStat))
		(void)unlinkat(fFolder, fOwnName.c_str(), 0);
}


FileDescriptor
Claimant::Claim(team_id& running, std::string& problem, int& error)
{
	while (fTurns-- > 0) {
		struct stat st;
		Outcome outcome;
		if (fstatat(fFolder, fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
			outcome = IsOwnFile(st) ? TakeInPlace() : Place(true);
		else if (errno == ENOENT)
			outcome = Place(false);
		else
			outcome = Fail("cannot look at", errno);

		if (outcome == kWait)
			WaitAMoment();
		if (outcome == kWait || outcome == kAgain)
			continue;
		running = fRunning;
		problem = fProblem;
		error = fError;
		return std::move(fHeld);
	}
	running = -1;
	error = 0;
	problem = "the launch claim " + fPath + " does not settle: what is "
		"there keeps changing, or a team keeps it half made";
	return FileDescriptor();
}


// A file of this user's at the name: the claim, when nobody holds it and it
// is still there once locked passing. Each step gives kHeld to go on.
Claimant::Outcome
Claimant::TakeInPlace()
{
	FileDescriptor file(openat(fFolder, fName.c_str(),
		O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
	struct stat st;
	if (!file.IsValid())
		return NotOpened(errno);
	if (fstat(file.Get(), &st) != 0)
		return Fail("cannot look at", errno);
	if (!IsOwnFile(st))
		return kAgain;

	Outcome outcome = LockInPlace(file.Get(), kPassingByte);
	if (outcome == kHeld)
		outcome = StillInPlace(st);
	if (outcome == kHeld)
		outcome = LockInPlace(file.Get(), kRunningByte);
	if (outcome == kHeld)
		fHeld = std::move(file);
	return outcome;
}


// The file at the name could not be opened: gone, or become something
// else, since the look, or an error.
Claimant::Outcome
Claimant::NotOpened(int error)
{
	if (error == ENOENT || error == ELOOP || error == ENXIO
		|| error == EISDIR)
		return kAgain;
	return Fail("cannot open", error);
}


// Locks the byte of the file at the name: kHeld, or who holds it.
Claimant::Outcome
Claimant::LockInPlace(int fd, off_t byte)
{
	flock lock = Range(F_WRLCK, byte, 1);
	if (fcntl(fd, F_SETLK, &lock) == 0)
		return kHeld;
	if (errno != EAGAIN && errno != EACCES)
		return Fail("cannot lock", errno);
	return Holder(fd);
}


// kHeld when the file is still at the name. Moved aside meanwhile by a team
// putting its own there, it is not the claim any more (closing it lets the
// lock go).
Claimant::Outcome
Claimant::StillInPlace(const struct stat& st)
{
	struct stat there;
	if (fstatat(fFolder, fName.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
		if (errno != ENOENT)
			return Fail("cannot look at", errno);
		return kAgain;
	}
	return IsSameFile(st, there) ? kHeld : kAgain;
}


// Nothing of this user's at the name (`taken` says whether anything is):
// its own file goes there in one step, in exchange for what is there.
Claimant::Outcome
Claimant::Place(bool taken)
{
	if (!MakeOwn())
		return kFailed;
	if (!taken) {
		if (renameat2(fFolder, fOwnName.c_str(), fFolder, fName.c_str(),
				RENAME_NOREPLACE) == 0) {
			fOwnPlaced = true;
			return Hold();
		}
		if (errno == EEXIST)
			return kAgain;
		return Fail("cannot put a file at", errno);
	}
	if (renameat2(fFolder, fOwnName.c_str(), fFolder, fName.c_str(),
			RENAME_EXCHANGE) == 0)
		return Settle();
	if (errno == ENOENT)
		return kAgain;
	if (errno == EPERM)
		return Taken();
	return Fail("cannot put a file at", errno);
}


// Its own file is at the name, and what was there is under its own file's
// random name. When that is another team's claim, or another team's file
// on its way, it goes back, and whatever has come to the name meanwhile
// takes its place, until its own file comes back: the name then holds
// another's and this team looks again. Anything else is not a claim and
// is removed where it may be; its own file at the name is the claim.
Claimant::Outcome
Claimant::Settle()
{
	while (fTurns-- > 0) {
		struct stat st;
		if (fstatat(fFolder, fOwnName.c_str(), &st, AT_SYMLINK_NOFOLLOW)
				!= 0) {
			// Taken away by its owner.
			if (errno != ENOENT)
				return Fail("cannot look at", errno);
			fOwnPlaced = true;
			return Hold();
		}
		if (IsSameFile(st, fOwnStat))
			return kAgain;

		bool held = false;
		if (IsOwnFile(st)) {
			FileDescriptor file(openat(fFolder, fOwnName.c_str(),
				O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
			flock lock;
			if (!file.IsValid())
				return Fail("cannot open what was at", errno);
			if (!TestLock(file.Get(), kRunningByte, 2, lock))
				return kFailed;
			held = lock.l_type != F_UNLCK;
		}
		if (held) {
			if (renameat2(fFolder, fOwnName.c_str(), fFolder, fName.c_str(),
					RENAME_EXCHANGE) != 0)
				return Fail("cannot give back what was at", errno);
			continue;
		}
		// What cannot be removed (a folder with files in it) stays under
		// the random name, which no claim has.
		(void)unlinkat(fFolder, fOwnName.c_str(),
			S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
		fOwnPlaced = true;
		return Hold();
	}
	return kAgain;
}


// Its own file is at the name, or on its way back there from a team that
// took it aside: it becomes the claim.
Claimant::Outcome
Claimant::Hold()
{
	flock lock = Range(F_WRLCK, kRunningByte, 1);
	if (fcntl(fOwn.Get(), F_SETLK, &lock) != 0)
		return Fail("cannot lock", errno);
	fHeld = std::move(fOwn);
	return kHeld;
}


// Who holds the file at the name: a team that runs, one passing or ending,
// or a process that is none of this program's.
Claimant::Outcome
Claimant::Holder(int fd)
{
	flock lock;
	if (!TestLock(fd, kRunningByte, 1, lock))
		return kFailed;
	if (lock.l_type == F_UNLCK) {
		if (!TestLock(fd, kPassingByte, 1, lock))
			return kFailed;
		return lock.l_type == F_UNLCK ? kAgain : kWait;
	}
	// A holder in another pid namespace has no pid here.
	Program program = lock.l_pid == 0
		? kThisProgram : ProgramOf(lock.l_pid, fExecutable);
	if (program == kThisProgram) {
		fRunning = lock.l_pid;
		return kRunning;
	}
	if (program == kEnding)
		return kWait;
	// Unless it let go meanwhile and its pid went to another process.
	flock again;
	if (!TestLock(fd, kRunningByte, 1, again))
		return kFailed;
	if (again.l_type == F_UNLCK || again.l_pid != lock.l_pid)
		return kAgain;
	fProblem = "the launch claim " + fPath + " is held by team "
		+ std::to_string(lock.l_pid) + ", which is not this program";
	return kFailed;
}


// Another user's file at the name, which this user may not move.
Claimant::Outcome
Claimant::Taken()
{
	struct stat st;
	if (fstatat(fFolder, fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
		if (errno != ENOENT)
			return Fail("cannot look at", errno);
		return kAgain;
	}
	if (st.st_uid == geteuid())
		return kAgain;
	fProblem = "the launch claim " + fPath + " is another user's "
		+ Kind(st) + " (uid " + std::to_string(st.st_uid) + ")";
	return kFailed;
}


// A file of its own under a random name, locked passing from the start.
bool
Claimant::MakeOwn()
{
	if (fOwn.IsValid())
		return true;
	for (int attempt = 0; attempt < 8; attempt++) {
		uint64 nonce;
		if (getrandom(&nonce, sizeof(nonce), 0) != sizeof(nonce)) {
			Fail("no random name beside", errno);
			return false;
		}
		char suffix[24];
		snprintf(suffix, sizeof(suffix), ".%016llx",
			(unsigned long long)nonce);
		std::string name = fName + suffix;
		FileDescriptor own(openat(fFolder, name.c_str(), O_RDWR | O_CREAT
			| O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
		if (!own.IsValid() && errno == EEXIST)
			continue;
		if (!own.IsValid()) {
			Fail("cannot make a file beside", errno);
			return false;
		}
		fOwn = std::move(own);
		fOwnName = name;
		flock lock = Range(F_WRLCK, kPassingByte, 1);
		if (fstat(fOwn.Get(), &fOwnStat) != 0
			|| fcntl(fOwn.Get(), F_SETLK, &lock) != 0) {
			Fail("cannot lock a file beside", errno);
			return false;
		}
		return true;
	}
	Fail("no free random name beside", EEXIST);
	return false;
}


// Whether the range could be tested; `lock` then says who holds it, if
// another process does (F_UNLCK when none).
bool
Claimant::TestLock(int fd, off_t start, off_t length, flock& lock)
{
	lock = Range(F_WRLCK, start, length);
	if (fcntl(fd, F_GETLK, &lock) == 0)
		return true;
	Fail("cannot test the lock on", errno);
	return false;
}


Claimant::Outcome
Claimant::Fail(const char* what, int error)
{
	fProblem = std::string("cannot claim the launch: ") + what + " "
		+ fPath + ": " + strerror(error);
	fError = error;
	return kFailed;
}

}


FileDescriptor
ClaimLaunch(int portFolder, const std::string& folderPath,
	const struct stat& executable, team_id& running, std::string& problem,
	int& error)
{
	Claimant claimant(portFolder, folderPath, executable);
	return claimant.Claim(running, problem, error);
}

}
