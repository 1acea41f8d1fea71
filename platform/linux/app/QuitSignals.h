// SIGTERM and SIGINT as an application on the platform knows them: quit
// requests in its queue.
#ifndef _LINUX_QUIT_SIGNALS_H
#define _LINUX_QUIT_SIGNALS_H

#include <signal.h>

class BApplication;

namespace BPrivate {

struct Services;

// Reads the signals of `quit`, blocked in every thread, from a signalfd
// that the platform thread serves: each arrival posts B_QUIT_REQUESTED to
// the application. A process that cannot have it says so and ends.
void TurnQuitSignalsIntoMessages(Services& services, BApplication* app,
	const sigset_t& quit);

}

#endif
