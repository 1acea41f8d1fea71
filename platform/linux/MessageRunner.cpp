// Message runners on Linux: a timerfd served by the platform thread.
#include <MessageRunner.h>

#include <Message.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "Services.h"

using namespace BPrivate;

namespace {

// Starts the timer and its source, or says why it cannot.
bool
Start(RunnerTimer& runner, Dispatcher& dispatcher, bigtime_t interval)
{
	runner.timer = FileDescriptor(timerfd_create(CLOCK_MONOTONIC,
		TFD_NONBLOCK | TFD_CLOEXEC));
	itimerspec period = {};
	period.it_interval.tv_sec = interval / 1000000;
	period.it_interval.tv_nsec = (interval % 1000000) * 1000;
	period.it_value = period.it_interval;
	if (!runner.timer.IsValid()
		|| timerfd_settime(runner.timer.Get(), 0, &period, nullptr) != 0)
		return false;

	RunnerTimer* served = &runner;
	runner.source = dispatcher.Add(runner.timer.Get(), [served](uint32) {
		// Expirations missed while the platform thread was busy are
		// delivered all the same.
		uint64_t expirations = 0;
		if (read(served->timer.Get(), &expirations, sizeof(expirations))
				!= sizeof(expirations))
			return;
		for (uint64_t i = 0; i < expirations && served->left != 0; i++) {
			served->target.SendMessage(&served->message);
			if (served->left > 0)
				served->left--;
		}
		if (served->left == 0)
			served->source.Reset();
	});
	return runner.source.IsValid();
}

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
	auto runner = std::make_unique<RunnerTimer>();
	runner->target = target;
	runner->message = *message;
	runner->left = count;

	std::lock_guard<std::recursive_mutex> guard(services->dispatcher.Lock());
	if (!Start(*runner, services->dispatcher, interval)) {
		// Without it the application would wait for messages that never
		// come: the runner says so, and InitCheck tells its owner.
		fprintf(stderr, "platform: cannot start a message runner: %s\n",
			strerror(errno));
		return;
	}
	fToken = services->nextRunner++;
	services->runners[fToken] = std::move(runner);
}


BMessageRunner::~BMessageRunner()
{
	Services* services = Services::Current();
	if (fToken < 0 || services == nullptr)
		return;
	std::lock_guard<std::recursive_mutex> guard(services->dispatcher.Lock());
	services->runners.erase(fToken);
}


status_t
BMessageRunner::InitCheck() const
{
	return fToken >= 0 ? B_OK : B_NO_INIT;
}
