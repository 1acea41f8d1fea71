/*
 * Routes the given signals through a signalfd whose dispatcher callback empties it and then posts
 * one quit request, however many signals that wake-up read.
 */
#include "linux/app/QuitSignals.h"

#include <AppDefs.h>
#include <Application.h>

#include <errno.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "linux/app/Services.h"
#include "linux/support/Fatal.h"

namespace BPrivate {

void
TurnQuitSignalsIntoMessages(Services& services, BApplication* app,
	const sigset_t& quit)
{
	services.signals = FileDescriptor(signalfd(-1, &quit,
		SFD_NONBLOCK | SFD_CLOEXEC));
	if (!services.signals.IsValid()) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot receive quit signals", error);
	}
	int fd = services.signals.Get();
	// The callback keeps the bare descriptor number, so services.signals must stay open until
	// signalSource is reset.
	services.signalSource = services.dispatcher.Add(fd, [fd, app](uint32) {
		signalfd_siginfo info;
		bool received = false;
		// SFD_NONBLOCK ends this loop: with nothing pending, read fails instead of stalling the
		// thread.
		while (read(fd, &info, sizeof(info)) == sizeof(info))
			received = true;
		if (received)
			app->PostMessage(B_QUIT_REQUESTED);
	});
	if (!services.signalSource.IsValid()) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot receive quit signals", error);
	}
}

}
