// Message runners on Linux: a timerfd served by the platform thread.
#include <MessageRunner.h>

#include <Message.h>

#include <memory>
#include <sys/timerfd.h>
#include <unistd.h>

#include "Services.h"

using namespace BPrivate;

namespace {

struct RunnerState {
	BMessenger target;
	BMessage message;
	int32 left;
};

}


BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message,
	bigtime_t interval, int32 count)
	:
	fToken(-1)
{
	Services* services = Services::Current();
	if (services == nullptr || message == nullptr || interval <= 0
		|| count == 0)
		return;
	int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
	if (fd < 0)
		return;
	itimerspec period = {};
	period.it_interval.tv_sec = interval / 1000000;
	period.it_interval.tv_nsec = (interval % 1000000) * 1000;
	period.it_value = period.it_interval;
	timerfd_settime(fd, 0, &period, nullptr);

	Dispatcher* dispatcher = &services->dispatcher;
	auto state = std::make_shared<RunnerState>(
		RunnerState{target, *message, count});
	dispatcher->Add(fd, [fd, state, dispatcher] {
		// Expirations missed while the platform thread was busy are
		// delivered all the same.
		uint64_t expirations = 0;
		if (read(fd, &expirations, sizeof(expirations)) != sizeof(expirations))
			return;
		for (uint64_t i = 0; i < expirations && state->left != 0; i++) {
			state->target.SendMessage(&state->message);
			if (state->left > 0)
				state->left--;
		}
		if (state->left == 0)
			dispatcher->Remove(fd);
	});
	fToken = fd;
}


BMessageRunner::~BMessageRunner()
{
	if (fToken < 0)
		return;
	if (Services* services = Services::Current())
		services->dispatcher.Remove(fToken);
	close(fToken);
}


status_t
BMessageRunner::InitCheck() const
{
	return fToken >= 0 ? B_OK : B_NO_INIT;
}
