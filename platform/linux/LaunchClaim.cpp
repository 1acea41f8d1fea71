#include "LaunchClaim.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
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
		FileDescriptor claim(openat(portFolder, name,
			O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
		struct stat st;
		if (!claim.IsValid() && errno != ELOOP)
			break;
		if (!claim.IsValid() || fstat(claim.Get(), &st) != 0
			|| !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
			// The folder is shared: a file of that name that is not this
			// user's own is no claim of its, and is cleared away where it
			// may be.
			if (unlinkat(portFolder, name, 0) != 0)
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
		if (lock.l_type != F_UNLCK && lock.l_pid > 0) {
			running = lock.l_pid;
			return FileDescriptor();
		}
	}
	problem = std::string("cannot claim the launch in ") + name + ": "
		+ strerror(errno);
	return FileDescriptor();
}

}
