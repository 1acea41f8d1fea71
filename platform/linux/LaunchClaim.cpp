#include "LaunchClaim.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>

namespace BPrivate {

namespace {

// A write lock on the whole file, held by this process (a record lock: the
// kernel says who holds one, and a child does not inherit it).
flock
WholeFile()
{
	flock lock = {};
	lock.l_type = F_WRLCK;
	lock.l_whence = SEEK_SET;
	lock.l_start = 0;
	lock.l_len = 0;
	return lock;
}


// Whether the process runs that executable file as this user.
bool
RunsExecutable(pid_t pid, const struct stat& executable)
{
	std::string folder = "/proc/" + std::to_string(pid);
	struct stat process, file;
	return stat(folder.c_str(), &process) == 0
		&& process.st_uid == geteuid()
		&& stat((folder + "/exe").c_str(), &file) == 0
		&& file.st_dev == executable.st_dev
		&& file.st_ino == executable.st_ino;
}

}


FileDescriptor
ClaimLaunch(int portFolder, const struct stat& executable, team_id& running,
	std::string& problem)
{
	running = -1;
	char name[96];
	snprintf(name, sizeof(name), ".launch-%u-%llu-%llu", (unsigned)geteuid(),
		(unsigned long long)executable.st_dev,
		(unsigned long long)executable.st_ino);

	for (int attempt = 0; attempt < 8; attempt++) {
		// Opened without O_CREAT when it is there, so that the kernel's
		// protection of others' files in a sticky folder does not refuse
		// it; made anew only where nothing is.
		FileDescriptor claim(openat(portFolder, name,
			O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
		if (!claim.IsValid() && errno == ENOENT) {
			claim = FileDescriptor(openat(portFolder, name, O_RDWR | O_CREAT
				| O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
			if (!claim.IsValid() && errno == EEXIST)
				continue;
		}
		struct stat st;
		if (!claim.IsValid() || fstat(claim.Get(), &st) != 0
			|| !S_ISREG(st.st_mode) || st.st_uid != geteuid()
			|| st.st_nlink != 1) {
			// The folder is shared: whatever is at that name and is not
			// this user's own lone file is no claim of its (a link to a
			// file of its is not either). It is put aside where it may be:
			// root may, whatever it is.
			claim.Reset();
			if (unlinkat(portFolder, name, 0) == 0)
				continue;
			char aside[128];
			uint64 nonce = 0;
			getrandom(&nonce, sizeof(nonce), 0);
			snprintf(aside, sizeof(aside), "%s.taken-%016llx", name,
				(unsigned long long)nonce);
			if (renameat(portFolder, name, portFolder, aside) != 0)
				break;
			continue;
		}

		flock lock = WholeFile();
		if (fcntl(claim.Get(), F_SETLK, &lock) == 0)
			return claim;
		if (errno != EAGAIN && errno != EACCES)
			break;
		// Who holds it; if it let go meanwhile, claim again.
		lock = WholeFile();
		if (fcntl(claim.Get(), F_GETLK, &lock) != 0)
			break;
		if (lock.l_type == F_UNLCK)
			continue;
		// Only this user's processes can have opened its lone file; a
		// holder in another pid namespace has no pid here.
		if (lock.l_pid == 0 || RunsExecutable(lock.l_pid, executable)) {
			running = lock.l_pid > 0 ? lock.l_pid : 0;
			return FileDescriptor();
		}
		problem = std::string("the launch claim ") + name + " is held by "
			"team " + std::to_string(lock.l_pid) + ", which is not this "
			"program";
		return FileDescriptor();
	}
	problem = std::string("cannot claim the launch in ") + name + ": "
		+ strerror(errno);
	return FileDescriptor();
}

}
