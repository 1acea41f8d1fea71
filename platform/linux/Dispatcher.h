// The platform thread of an application: it waits on the application's
// port, its signals, its message runners and the roster's event sources,
// and turns what arrives into messages in the application's queue while
// the main thread is busy with its own work. It sleeps while nothing
// happens.
#ifndef _LINUX_DISPATCHER_H
#define _LINUX_DISPATCHER_H

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace BPrivate {

class Dispatcher {
public:
	typedef std::function<void()> Handler;

	// Sources of lower rank are served first among those ready at once, so
	// that quits seen together with launches come first.
	enum Rank { kFirst = 0, kNormal = 1 };

	Dispatcher();
	~Dispatcher();

	// The handler runs on the platform thread, with Lock() held, whenever
	// the descriptor is readable. The dispatcher does not own the fd.
	void Add(int fd, Handler handler, Rank rank = kNormal);
	// Returns once no handler of the descriptor runs or will run.
	void Remove(int fd);

	// Guards everything the handlers share with the main thread.
	std::recursive_mutex& Lock() { return fLock; }

private:
	struct Source {
		Handler handler;
		Rank rank;
	};

	void Loop();

	int fEpoll;
	int fStop;
	std::recursive_mutex fLock;
	std::map<int, std::shared_ptr<Source>> fSources;
	std::thread fThread;
};

}

#endif
