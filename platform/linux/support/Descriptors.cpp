/*
 * Readies the process's descriptor table and limit, and keeps two atomics between calls: the soft
 * limit from before a raise, and whether a shortage has been said.
 */
#include "linux/support/Descriptors.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "linux/support/Fatal.h"
#include "linux/support/Warn.h"

namespace BPrivate {

namespace {

std::atomic<rlim_t> sInheritedLimit(0);

}


void
FillStandardDescriptors()
{
	// Goes upwards because open() takes the lowest free number, which is fd only once those below
	// it are filled.
	for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		// The lowest free number: this one.
		int null = open("/dev/null", O_RDWR);
		if (null != fd) {
			// Another number leaves this one closed, and open no error.
			int error = null < 0 ? errno : EBADF;
			CannotStart(EX_OSERR, "cannot open /dev/null", error);
		}
	}
}


void
RaiseDescriptorLimit()
{
	rlimit limit;
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
		WarnErrno("cannot read the descriptor limit", errno);
		return;
	}
	if (limit.rlim_cur >= limit.rlim_max)
		return;
	rlim_t inherited = limit.rlim_cur;
	limit.rlim_cur = limit.rlim_max;
	if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
		WarnErrno("cannot raise the descriptor limit", errno);
		return;
	}
	// Stored only after setrlimit succeeds: a soft limit of 1024 raised to 4096 leaves 1024 here.
	sInheritedLimit = inherited;
}


rlim_t
InheritedDescriptorLimit()
{
	return sInheritedLimit;
}


bool
IsDescriptorShortage(int error)
{
	return error == EMFILE || error == ENFILE;
}


void
SayDescriptorShortage(bool isShort)
{
	static std::atomic<bool> said(false);
	if (!isShort) {
		said = false;
		return;
	}
	// exchange returns the old value, so of several threads short at once only one warns.
	if (!said.exchange(true)) {
		Warn("out of file descriptors; applications that start meanwhile are "
			"followed once descriptors are free again");
	}
}

}
