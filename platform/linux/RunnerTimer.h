// A message runner on Linux: a timerfd that the platform thread serves by
// sending the runner's message.
#ifndef _LINUX_RUNNER_TIMER_H
#define _LINUX_RUNNER_TIMER_H

#include <Message.h>
#include <Messenger.h>

#include "Dispatcher.h"
#include "FileDescriptor.h"

namespace BPrivate {

struct RunnerTimer {
	BMessenger target;
	BMessage message;
	int32 left;  // -1: without end
	FileDescriptor timer;
	Dispatcher::Source source;  // goes before the timer it waits on
};

}

#endif
