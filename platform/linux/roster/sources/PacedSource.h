// A descriptor whose events may come in floods, as those of a busy folder
// do, served at most once an interval while they keep coming: the first
// few events of an interval are handled at once; those that follow wait,
// unread, for the interval's end and are handled together then. A flood
// thus wakes the platform thread once an interval, however many events it
// brings.
#pragma once

#include <OS.h>

#include <functional>

#include "linux/loop/Dispatcher.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

class PacedSource {
public:
	// Reads what is waiting on the descriptor.
	typedef std::function<void()> Handler;

	// Serves `fd`, which it does not own, on the dispatcher's thread with
	// its lock held. Without a timer the descriptor is served at each
	// event.
	PacedSource(Dispatcher& dispatcher, int fd, bigtime_t interval,
		Handler onReady);
	~PacedSource();

	// Whether the descriptor is waited on at all; errno says why not.
	bool IsValid() const
		{ return fSource.IsValid() || fTimerSource.IsValid(); }

private:
	void Ready();
	void Expired();
	bool Wait();
	bool Hold();

	Dispatcher& fDispatcher;
	int fFd;
	bigtime_t fInterval;
	Handler fOnReady;
	// When the events served at once in this interval began, and how many.
	bigtime_t fWindowStart;
	int32 fServed;
	// Each source goes before the descriptor it waits on.
	FileDescriptor fTimer;
	Dispatcher::Source fTimerSource;
	Dispatcher::Source fSource;
};

}
