#include "linux/loop/Dispatcher.h"

#include <algorithm>
#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "linux/support/Fatal.h"
#include "linux/support/HeldOutput.h"
#include "linux/support/Warn.h"

namespace BPrivate {

namespace {

// The token of the stop event; sources count from 1.
const uint64 kStopToken = 0;
const int kMaxEvents = 64;

}


Dispatcher::Dispatcher()
	:
	fEpoll(epoll_create1(EPOLL_CLOEXEC)),
	fNextToken(kStopToken + 1)
{
	// Each call's error is said, before the next call can replace it.
	if (!fEpoll.IsValid()) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot start the event loop", error);
	}
	fStop = FileDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
	if (!fStop.IsValid()) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot start the event loop", error);
	}
	epoll_event event = {};
	event.events = EPOLLIN;
	event.data.u64 = kStopToken;
	if (epoll_ctl(fEpoll.Get(), EPOLL_CTL_ADD, fStop.Get(), &event) != 0) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot start the event loop", error);
	}
	try {
		fThread = std::thread(&Dispatcher::Loop, this);
	} catch (const std::system_error& error) {
		CannotStart(EX_OSERR, "cannot start the platform thread",
			error.code().value());
	}
}


Dispatcher::~Dispatcher()
{
	uint64_t one = 1;
	ssize_t ignored = write(fStop.Get(), &one, sizeof(one));
	(void)ignored;
	fThread.join();
}


const uint32 Dispatcher::kReadable = EPOLLIN;


Dispatcher::Source
Dispatcher::Add(int fd, Handler handler, Rank rank, uint32 events)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	Token token = fNextToken++;
	epoll_event event = {};
	event.events = events;
	event.data.u64 = token;
	if (epoll_ctl(fEpoll.Get(), EPOLL_CTL_ADD, fd, &event) != 0)
		return Source();
	fEntries[token] = std::make_shared<Entry>(Entry{fd, std::move(handler),
		rank});
	return Source(this, token);
}


void
Dispatcher::Remove(Token token)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	auto found = fEntries.find(token);
	if (found == fEntries.end())
		return;
	// Removed before its owner closes the descriptor, so this cannot fail
	// but for a descriptor closed too early, which epoll has dropped itself.
	epoll_ctl(fEpoll.Get(), EPOLL_CTL_DEL, found->second->fd, nullptr);
	fEntries.erase(found);
}


void
Dispatcher::Loop()
{
	epoll_event events[kMaxEvents];
	for (;;) {
		int count = epoll_wait(fEpoll.Get(), events, kMaxEvents, -1);
		if (count < 0) {
			int error = errno;
			if (error == EINTR)
				continue;
			// Only a fault of this code makes epoll_wait fail otherwise.
			WarnErrno("the event loop failed", error);
			_exit(EX_SOFTWARE);
		}

		// The lines of a report that the application has written so far go
		// out before anything a handler here says on standard error.
		WriteFlushedOutput();
		std::lock_guard<std::recursive_mutex> guard(fLock);
		struct Ready {
			Rank rank;
			Token token;
			uint32 events;
		};
		std::vector<Ready> ready;
		for (int i = 0; i < count; i++) {
			Token token = events[i].data.u64;
			if (token == kStopToken)
				return;
			auto found = fEntries.find(token);
			if (found != fEntries.end())
				ready.push_back({found->second->rank, token, events[i].events});
		}
		std::stable_sort(ready.begin(), ready.end(),
			[](const Ready& a, const Ready& b) { return a.rank < b.rank; });
		for (const Ready& item : ready) {
			// A handler may remove sources, its own included, and add new
			// ones on the same descriptor numbers: those have new tokens.
			auto found = fEntries.find(item.token);
			if (found == fEntries.end())
				continue;
			std::shared_ptr<Entry> entry = found->second;
			entry->handler(item.events);
		}
	}
}


Dispatcher::Source::Source(Dispatcher* dispatcher, Token token)
	:
	fDispatcher(dispatcher),
	fToken(token)
{
}


Dispatcher::Source::Source(Source&& other) noexcept
	:
	fDispatcher(other.fDispatcher),
	fToken(other.fToken)
{
	other.fDispatcher = nullptr;
}


Dispatcher::Source&
Dispatcher::Source::operator=(Source&& other) noexcept
{
	if (this != &other) {
		Reset();
		fDispatcher = other.fDispatcher;
		fToken = other.fToken;
		other.fDispatcher = nullptr;
	}
	return *this;
}


void
Dispatcher::Source::Reset()
{
	if (fDispatcher == nullptr)
		return;
	fDispatcher->Remove(fToken);
	fDispatcher = nullptr;
}

}
