/*
 * Drains the descriptor, handing each event on in place, before the next read overwrites the
 * buffer it lies in.
 */
#include "linux/support/InotifyEvents.h"

#include <errno.h>
#include <unistd.h>

namespace BPrivate {

void
ReadInotifyEvents(const FileDescriptor& inotify,
	const std::function<void(const inotify_event& event)>& handle)
{
	alignas(inotify_event) char buffer[16384];
	for (;;) {
		ssize_t size = read(inotify.Get(), buffer, sizeof(buffer));
		if (size < 0 && errno == EINTR)
			continue;
		// None left (EAGAIN); the kernel hands out whole events only.
		if (size <= 0)
			return;
		for (char* next = buffer; next < buffer + size;) {
			const inotify_event* event
				= reinterpret_cast<const inotify_event*>(next);
			// len counts the name's padding as well, so this lands on the next header.
			next += sizeof(inotify_event) + event->len;
			handle(*event);
		}
	}
}

}
