#include "linux/roster/sources/ClockWatch.h"

#include <errno.h>
#include <stdint.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "linux/support/Warn.h"

namespace BPrivate {

// What a setting of the clock that goes unseen costs.
static const char* const kUnseenSetting = "a pid file found while the clock "
	"is set back and forth may look older than its process";


ClockWatch::ClockWatch(Dispatcher& dispatcher, Handler onSet)
	:
	fOnSet(std::move(onSet)),
	fTimer(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC))
{
	if (fTimer.IsValid() && Arm())
		fSource = dispatcher.Add(fTimer.Get(), [this](uint32) { Ready(); });
	if (!fSource.IsValid()) {
		int error = errno;
		WarnErrno("cannot watch the clock being set", error, kUnseenSetting);
		fTimer.Reset();
	}
}


ClockWatch::~ClockWatch()
{
	fSource.Reset();
}


bool
ClockWatch::Arm()
{
	// Due in some thousands of years: only a setting of the clock ends it.
	itimerspec never = {};
	never.it_value.tv_sec = INT64_C(1) << 40;
	return timerfd_settime(fTimer.Get(),
		TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) == 0;
}


void
ClockWatch::Ready()
{
	uint64_t expirations;
	if (read(fTimer.Get(), &expirations, sizeof(expirations)) >= 0
		|| errno != ECANCELED)
		return;
	// Armed again before the handler reads the clock, so that a setting
	// meanwhile is not missed.
	if (!Arm()) {
		int error = errno;
		WarnErrno("cannot watch the clock being set any more", error,
			kUnseenSetting);
		fSource.Reset();
	}
	fOnSet();
}

}
