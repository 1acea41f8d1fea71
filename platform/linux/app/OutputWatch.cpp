/*
 * Ignores SIGPIPE process-wide, then registers standard output with the services' dispatcher,
 * whose callback warns at the first error or hang-up and drops its own registration.
 */
#include "linux/app/OutputWatch.h"

#include <errno.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/app/Services.h"
#include "linux/support/Fatal.h"
#include "linux/support/Warn.h"

namespace BPrivate {

void
WatchStandardOutput(Services& services)
{
	if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot ignore SIGPIPE", error);
	}
	struct stat st;
	// A failed fstat, as when descriptor 1 is closed, also means no watch; epoll would refuse a
	// regular file with EPERM.
	if (fstat(STDOUT_FILENO, &st) != 0
		|| !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
		return;
	Services* watched = &services;
	services.outputSource = services.dispatcher.Add(STDOUT_FILENO,
		[watched](uint32 events) {
			if ((events & (EPOLLERR | EPOLLHUP)) == 0)
				return;
			Warn("standard output is gone (its reader closed it); what is "
				"written there is lost");
			// The hang-up is lasting, so a source left registered could report it again.
			watched->outputSource.Reset();
		}, Dispatcher::kNormal, 0);
	if (!services.outputSource.IsValid()) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot watch standard output", error);
	}
}

}
