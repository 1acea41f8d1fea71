// Tells when the wall clock is set (by hand, by NTP, at boot): a timer on
// that clock, due at no time to come, that the kernel cancels whenever the
// clock is set, armed again each time.
#pragma once

#include <functional>

#include "linux/loop/Dispatcher.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

class ClockWatch {
public:
	typedef std::function<void()> Handler;

	// Runs `onSet` on the dispatcher's thread, with its lock held, after
	// each setting of the clock. One that cannot be watched is said.
	ClockWatch(Dispatcher& dispatcher, Handler onSet);
	~ClockWatch();

private:
	bool Arm();
	void Ready();

	Handler fOnSet;
	// The source goes before the descriptor it waits on.
	FileDescriptor fTimer;
	Dispatcher::Source fSource;
};

}
