// The events waiting on an inotify descriptor, as the roster's folder watch
// and the program watch both read them.
#pragma once

#include <sys/inotify.h>

#include <functional>

#include "linux/support/FileDescriptor.h"

namespace BPrivate {

// Hands every event waiting on the non-blocking inotify descriptor to
// `handle`, in the order they happened, and returns once none is left.
void ReadInotifyEvents(const FileDescriptor& inotify,
	const std::function<void(const inotify_event& event)>& handle);

}
