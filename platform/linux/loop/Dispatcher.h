// The platform thread of an application: it waits on the application's
// port, its signals, its message runners and the roster's event sources,
// and turns what arrives into messages in the application's queue while
// the main thread is busy with its own work. It sleeps while nothing
// happens.
#pragma once

#include <SupportDefs.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "linux/support/FileDescriptor.h"

namespace BPrivate {

class Dispatcher {
public:
	// Runs with the ready events (EPOLLIN, EPOLLERR, ...) of its descriptor.
	typedef std::function<void(uint32 events)> Handler;

	// Sources of lower rank are served first among those ready at once, so
	// that quits seen together with launches come first.
	enum Rank { kFirst = 0, kNormal = 1 };

	static const uint32 kReadable;

	class Source;

	// Starts the platform thread; a process that cannot have one says so
	// and ends (EX_OSERR).
	Dispatcher();
	~Dispatcher();

	// Serves the descriptor until the source is destroyed or reset: the
	// handler runs on the platform thread, with Lock() held, whenever one
	// of the events (epoll's; errors and hang-ups always count) is ready.
	// The dispatcher does not own the descriptor. An invalid source comes
	// back when the descriptor cannot be waited on, errno set.
	[[nodiscard]] Source Add(int fd, Handler handler, Rank rank = kNormal,
		uint32 events = kReadable);

	// Guards everything the handlers share with the main thread.
	std::recursive_mutex& Lock() { return fLock; }

private:
	typedef uint64 Token;

	struct Entry {
		int fd;
		Handler handler;
		Rank rank;
	};

	void Remove(Token token);
	void Loop();

	FileDescriptor fEpoll;
	FileDescriptor fStop;
	std::recursive_mutex fLock;
	// Every source has a token of its own, never used again, and epoll
	// hands it back with each event: an event of a source that has gone
	// finds no entry, even where a new source took its descriptor's number.
	Token fNextToken;
	std::map<Token, std::shared_ptr<Entry>> fEntries;
	std::thread fThread;
};


// One descriptor the dispatcher waits on, served for as long as this lives.
class Dispatcher::Source {
public:
	Source() = default;
	Source(Source&& other) noexcept;
	Source& operator=(Source&& other) noexcept;
	~Source() { Reset(); }

	bool IsValid() const { return fDispatcher != nullptr; }
	// Returns once its handler neither runs nor will run again; a handler
	// may reset its own source.
	void Reset();

private:
	friend class Dispatcher;
	Source(Dispatcher* dispatcher, Token token);

	Dispatcher* fDispatcher = nullptr;
	Token fToken = 0;
};

}
