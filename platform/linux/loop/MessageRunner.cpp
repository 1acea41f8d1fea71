// Message runners on Linux: a timerfd served by the platform thread while
// the application's loop is busy, and the loop itself while it waits.
#include <MessageRunner.h>

#include <Message.h>

#include <atomic>
#include <errno.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "linux/app/Services.h"
#include "linux/support/Warn.h"

using namespace BPrivate;

namespace {

timespec
ToTimespec(bigtime_t time)
{
	return {static_cast<time_t>(time / 1000000),
		static_cast<long>(time % 1000000) * 1000};
}


// Sets the timer for `at` and every interval after it, or stops it when
// `at` is 0.
bool
SetTimer(RunnerTimer& runner, bigtime_t at)
{
	itimerspec period = {};
	if (at != 0) {
		period.it_value = ToTimespec(at);
		period.it_interval = ToTimespec(runner.interval);
	}
	if (timerfd_settime(runner.timer.Get(), TFD_TIMER_ABSTIME, &period,
			nullptr) != 0)
		return false;
	runner.armedFor = at;
	return true;
}


// Sends the message once one has fallen due; those missed while nothing
// served the runner, or while its last message still waited in the queue,
// are not made up for. The next falls due on the runner's beat, after now.
// A runner whose count is spent stops.
void
SendDue(RunnerTimer& runner)
{
	bigtime_t now = system_time();
	if (runner.left == 0 || runner.next > now)
		return;
	if (runner.post.Send(runner.target, runner.message) && runner.left > 0)
		runner.left--;
	runner.next += ((now - runner.next) / runner.interval + 1)
		* runner.interval;
	if (runner.left == 0)
		runner.source.Reset();
}


// Starts the timer and its source, or says why it cannot.
bool
Start(RunnerTimer& runner, Dispatcher& dispatcher)
{
	runner.timer = FileDescriptor(timerfd_create(CLOCK_MONOTONIC,
		TFD_NONBLOCK | TFD_CLOEXEC));
	if (!runner.timer.IsValid() || !SetTimer(runner, runner.next))
		return false;

	RunnerTimer* served = &runner;
	runner.source = dispatcher.Add(runner.timer.Get(), [served](uint32) {
		uint64_t expirations = 0;
		if (read(served->timer.Get(), &expirations, sizeof(expirations))
				!= sizeof(expirations))
			return;
		SendDue(*served);
		// It fired in step with the messages, and fires next with the one
		// that falls due next.
		served->armedFor = served->next;
	});
	return runner.source.IsValid();
}

}


namespace BPrivate {

std::optional<bigtime_t>
PauseRunners(Services& services)
{
	std::optional<bigtime_t> next;
	for (auto& [token, runner] : services.runners) {
		if (runner->left == 0)
			continue;
		SendDue(*runner);
		if (runner->left == 0)
			continue;
		// The loop sends the next message itself: the timer, set for it
		// after a message handled, goes one interval further, where it
		// serves a handler still busy then. One that cannot be put off
		// only wakes the platform thread.
		if (runner->armedFor != 0 && runner->armedFor <= runner->next
			&& !SetTimer(*runner, runner->next + runner->interval))
			continue;
		if (!next || runner->next < *next)
			next = runner->next;
	}
	return next;
}


void
ResumeRunners(Services& services)
{
	for (auto& [token, runner] : services.runners) {
		if (runner->left == 0)
			continue;
		SendDue(*runner);
		if (runner->left != 0 && runner->armedFor != runner->next
			&& !SetTimer(*runner, runner->next)) {
			int error = errno;
			// Its messages still come while the loop waits, but not while
			// a handler works.
			static std::atomic<bool> said(false);
			if (!said.exchange(true))
				WarnErrno("cannot restart a message runner", error);
		}
	}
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
	runner->interval = interval;
	runner->next = system_time() + interval;
	runner->armedFor = 0;

	std::lock_guard<std::recursive_mutex> guard(services->dispatcher.Lock());
	if (!Start(*runner, services->dispatcher)) {
		int error = errno;
		// Without it the application would wait for messages that never
		// come: the runner says so, and InitCheck tells its owner.
		WarnErrno("cannot start a message runner", error);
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
