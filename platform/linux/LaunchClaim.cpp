#include "LaunchClaim.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "Proc.h"

namespace BPrivate {

namespace {

// The holder's team, written in one piece of fixed width over the last
// holder's, so that a reader never sees it half written.
const int kTeamWidth = 11;


// The team that holds the claim. It writes its team right after it takes
// the lock, so a new file's emptiness is read again for a moment.
team_id
Holder(int fd)
{
	for (int attempt = 0; attempt < 100; attempt++) {
		char text[kTeamWidth + 1] = {};
		if (pread(fd, text, kTeamWidth, 0) == kTeamWidth)
			return static_cast<team_id>(strtol(text, nullptr, 10));
		poll(nullptr, 0, 10);
	}
	return -1;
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

	// The folder is shared: a file of that name that is not this user's
	// own is no claim of its, and is cleared away where it may be.
	for (int attempt = 0; attempt < 3; attempt++) {
		FileDescriptor claim(openat(portFolder, name,
			O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
		struct stat st;
		if (claim.IsValid() && fstat(claim.Get(), &st) == 0
			&& S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
			if (flock(claim.Get(), LOCK_EX | LOCK_NB) != 0) {
				if (errno != EWOULDBLOCK)
					break;
				running = Holder(claim.Get());
				return FileDescriptor();
			}
			char team[kTeamWidth + 1];
			snprintf(team, sizeof(team), "%10d\n", (int)getpid());
			if (pwrite(claim.Get(), team, kTeamWidth, 0) != kTeamWidth)
				break;
			return claim;
		}
		if (claim.IsValid() || errno == ELOOP) {
			if (unlinkat(portFolder, name, 0) != 0)
				break;
			continue;
		}
		break;
	}
	problem = std::string("cannot claim the launch in ") + name + ": "
		+ strerror(errno);
	return FileDescriptor();
}

}
