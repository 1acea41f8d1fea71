// A message runner on Linux: a timerfd that the platform thread serves by
// sending the runner's message, while the application's loop is busy; while
// it waits for messages, the loop sends them itself when they fall due.
#pragma once

#include <Message.h>
#include <Messenger.h>

#include <optional>

#include "kit/RunnerPost.h"
#include "linux/loop/Dispatcher.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

struct Services;

struct RunnerTimer {
	BMessenger target;
	BMessage message;
	RunnerPost post;
	int32 left;  // -1: without end
	bigtime_t interval;
	bigtime_t next;  // when the next message falls due (system_time)
	// When the timer fires next, in step with next; 0 while it is stopped.
	bigtime_t armedFor;
	FileDescriptor timer;
	Dispatcher::Source source;  // goes before the timer it waits on
};

// With the dispatcher's lock held. While the application's loop waits for
// messages: sends those that have fallen due, puts off the runners' timers
// by an interval, past the wait, and returns when the next falls due, if a
// runner still runs.
std::optional<bigtime_t> PauseRunners(Services& services);
// Before the loop handles a message: sends those that have fallen due; a
// timer that is not set for the next message (the wait ended before it)
// is set for it again. After a wait that ended with a message falling
// due, the timer already is: it stays as it is.
void ResumeRunners(Services& services);

}
