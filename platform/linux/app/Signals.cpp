#include "linux/app/Signals.h"

#include <AppDefs.h>
#include <Application.h>

#include <errno.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

#include "linux/app/Services.h"
#include "linux/support/Fatal.h"
#include "linux/support/SayOnce.h"

namespace BPrivate {

namespace {

// Those whose default is to end the process without a fault behind them,
// SIGPIPE aside (the watch on standard output ignores it).
const int kIgnored[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
	SIGPWR,
#ifdef SIGSTKFLT
	SIGSTKFLT,
#endif
};


void
SetDisposition(int number, void (*handler)(int), const char* what)
{
	struct sigaction action = {};
	action.sa_handler = handler;
	sigemptyset(&action.sa_mask);
	if (sigaction(number, &action, nullptr) != 0) {
		int error = errno;
		CannotStart(EX_OSERR, std::string("cannot ") + what + " signal "
			+ std::to_string(number), error);
	}
}


void
Ignore(int number)
{
	SetDisposition(number, SIG_IGN, "ignore");
}

}


sigset_t
HandledSignals()
{
	sigset_t handled;
	sigemptyset(&handled);
	sigaddset(&handled, SIGTERM);
	sigaddset(&handled, SIGINT);
	sigaddset(&handled, SIGQUIT);
	sigaddset(&handled, SIGHUP);
	return handled;
}


void
TakeOverSignals(Services& services, BApplication* app)
{
	for (int number : kIgnored)
		Ignore(number);
	// The real-time signals the C library leaves to applications.
	for (int number = SIGRTMIN; number <= SIGRTMAX; number++)
		Ignore(number);
	// A SIGCHLD ignored by whoever started the process would have the kernel
	// reap its children by itself: system could then not wait for a script,
	// and would take every one for a failure.
	SetDisposition(SIGCHLD, SIG_DFL, "restore the default of");

	sigset_t handled = HandledSignals();
	services.signals = FileDescriptor(signalfd(-1, &handled,
		SFD_NONBLOCK | SFD_CLOEXEC));
	if (!services.signals.IsValid()) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot receive signals", error);
	}
	int fd = services.signals.Get();
	Services* current = &services;
	services.signalSource = services.dispatcher.Add(fd,
		[fd, app, current](uint32) {
			signalfd_siginfo info;
			bool quit = false;
			bool hangUp = false;
			while (read(fd, &info, sizeof(info)) == sizeof(info)) {
				if (info.ssi_signo == SIGHUP)
					hangUp = true;
				else
					quit = true;
			}
			if (hangUp) {
				SayOnce("SIGHUP: the signature table is read again "
					"(it is followed as it changes anyway); the application "
					"goes on");
				if (current->watch != nullptr)
					current->watch->ReadTableAgain();
			}
			if (quit)
				app->PostMessage(B_QUIT_REQUESTED);
		});
	if (!services.signalSource.IsValid()) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot receive signals", error);
	}
}

}
