// Signals as an application on the platform knows them. SIGTERM, SIGINT and
// SIGQUIT are quit requests in its queue; SIGHUP, a terminal hanging up or
// an administrator's "read your configuration", has the roster look at the
// signature table again; the other signals that would end the process
// (SIGUSR1, SIGUSR2, SIGALRM, ...) are ignored, so that a stray kill does
// not leave the host unwatched. Signals that report a fault keep their
// default.
#pragma once

#include <signal.h>

class BApplication;

namespace BPrivate {

struct Services;

// The signals the application reads; they must be blocked in every thread
// before the platform thread starts.
sigset_t HandledSignals();

// Ignores the signals to ignore, and reads the handled ones from a signalfd
// that the platform thread serves. A process that cannot says so and ends.
void TakeOverSignals(Services& services, BApplication* app);

}
