/*
 * Runs a thread that waits on a set of descriptors with epoll and calls the handler of each one
 * that becomes readable. Waiting is done without the lock, but a whole batch of handlers runs
 * under it, so Remove() called from another thread waits for the batch to end.
 */
#include "Dispatcher.h"

#include <algorithm>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace BPrivate {

Dispatcher::Dispatcher()
	:
	fEpoll(epoll_create1(EPOLL_CLOEXEC)),
	fStop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
	if (fEpoll < 0 || fStop < 0) {
		perror("platform: cannot start the application's event loop");
		abort();
	}
	epoll_event event = {};
	event.events = EPOLLIN;
	event.data.fd = fStop;
	epoll_ctl(fEpoll, EPOLL_CTL_ADD, fStop, &event);
	fThread = std::thread(&Dispatcher::Loop, this);
}


Dispatcher::~Dispatcher()
{
	uint64_t one = 1;
	ssize_t ignored = write(fStop, &one, sizeof(one));
	(void)ignored;
	// The loop takes the lock before it looks for the stop event, so a caller that holds Lock()
	// here would wait forever. The descriptors are closed only once the thread no longer uses
	// them.
	fThread.join();
	close(fStop);
	close(fEpoll);
}


void
Dispatcher::Add(int fd, Handler handler, Rank rank)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	fSources[fd] = std::make_shared<Source>(Source{std::move(handler), rank});
	epoll_event event = {};
	event.events = EPOLLIN;
	event.data.fd = fd;
	epoll_ctl(fEpoll, EPOLL_CTL_ADD, fd, &event);
}


void
Dispatcher::Remove(int fd)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	epoll_ctl(fEpoll, EPOLL_CTL_DEL, fd, nullptr);
	fSources.erase(fd);
}


void
Dispatcher::Loop()
{
	epoll_event events[64];
	for (;;) {
		int count = epoll_wait(fEpoll, events, 64, -1);
		if (count < 0) {
			if (errno == EINTR)
				continue;
			perror("platform: event loop failed");
			abort();
		}

		std::lock_guard<std::recursive_mutex> guard(fLock);
		std::vector<std::pair<Rank, int>> ready;
		for (int i = 0; i < count; i++) {
			int fd = events[i].data.fd;
			if (fd == fStop)
				return;
			// A source may have been removed between the wait's return and the taking of the lock.
			auto found = fSources.find(fd);
			if (found != fSources.end())
				ready.emplace_back(found->second->rank, fd);
		}
		std::stable_sort(ready.begin(), ready.end(),
			[](const auto& a, const auto& b) { return a.first < b.first; });
		for (const auto& [rank, fd] : ready) {
			// A handler may remove sources, its own included.
			auto found = fSources.find(fd);
			if (found == fSources.end())
				continue;
			// This reference keeps the handler alive while it runs, even if it removes its own
			// source.
			std::shared_ptr<Source> source = found->second;
			source->handler();
		}
	}
}

}
