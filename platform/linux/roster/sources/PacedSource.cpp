#include "linux/roster/sources/PacedSource.h"

#include <errno.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace BPrivate {

namespace {

// Events served one by one in an interval before the rest wait for its
// end: the few that one change brings (a file made, then renamed over the
// one watched for) are handled as they come.
const int32 kServedAtOnce = 4;

}


PacedSource::PacedSource(Dispatcher& dispatcher, int fd, bigtime_t interval,
	Handler onReady)
	:
	fDispatcher(dispatcher),
	fFd(fd),
	fInterval(interval),
	fOnReady(std::move(onReady)),
	fWindowStart(0),
	fServed(0)
{
	FileDescriptor timer(timerfd_create(CLOCK_MONOTONIC,
		TFD_NONBLOCK | TFD_CLOEXEC));
	if (timer.IsValid()) {
		fTimerSource = fDispatcher.Add(timer.Get(),
			[this](uint32) { Expired(); });
		if (fTimerSource.IsValid())
			fTimer = std::move(timer);
	}
	if (!Wait()) {
		int error = errno;
		fTimerSource.Reset();
		errno = error;
	}
}


PacedSource::~PacedSource()
{
	fSource.Reset();
	fTimerSource.Reset();
}


void
PacedSource::Ready()
{
	bigtime_t now = system_time();
	if (fServed == 0 || now - fWindowStart >= fInterval) {
		fWindowStart = now;
		fServed = 0;
	}
	fOnReady();
	if (++fServed < kServedAtOnce)
		return;
	// What comes next waits for the interval's end, unread.
	if (fTimer.IsValid() && Hold())
		fSource.Reset();
}


void
PacedSource::Expired()
{
	uint64_t expirations;
	if (read(fTimer.Get(), &expirations, sizeof(expirations)) <= 0)
		return;
	pollfd waiting = {fFd, POLLIN, 0};
	int ready = poll(&waiting, 1, 0);
	if (ready > 0) {
		// Events came meanwhile: handled now, and the next ones wait again.
		fOnReady();
		if (Hold())
			return;
	}
	// Quiet, or a hold that cannot be had: the next events are served at
	// once. One that cannot be waited on is tried again an interval on.
	fServed = 0;
	if (!Wait())
		Hold();
}


bool
PacedSource::Wait()
{
	if (fSource.IsValid())
		return true;
	fSource = fDispatcher.Add(fFd, [this](uint32) { Ready(); });
	return fSource.IsValid();
}


bool
PacedSource::Hold()
{
	itimerspec spec = {};
	spec.it_value.tv_sec = fInterval / 1000000;
	spec.it_value.tv_nsec = (fInterval % 1000000) * 1000;
	return timerfd_settime(fTimer.Get(), 0, &spec, nullptr) == 0;
}

}
