// The application's loop waiting for its next message on Linux.
#include <chrono>

#include "kit/Backend.h"
#include "linux/app/Services.h"
#include "linux/loop/RunnerTimer.h"

namespace BPrivate {

void
WaitForMessage(std::unique_lock<std::mutex>& lock,
	std::condition_variable& posted, const std::function<bool()>& arrived)
{
	Services* services = Services::Current();
	if (services == nullptr) {
		posted.wait(lock, arrived);
		return;
	}
	// While the loop waits, this thread sends the runners' messages: it
	// wakes when the next falls due, where the platform thread would wake
	// to queue it and wake this one in turn. Their timers run again before
	// a message is handled, so that messages that fall due while a handler
	// works queue up in order behind it.
	lock.unlock();
	std::optional<bigtime_t> next;
	{
		std::lock_guard<std::recursive_mutex> guard(
			services->dispatcher.Lock());
		next = PauseRunners(*services);
	}
	lock.lock();
	if (next) {
		posted.wait_until(lock, std::chrono::steady_clock::now()
			+ std::chrono::microseconds(*next - system_time()), arrived);
	} else
		posted.wait(lock, arrived);
	lock.unlock();
	{
		std::lock_guard<std::recursive_mutex> guard(
			services->dispatcher.Lock());
		ResumeRunners(*services);
	}
	lock.lock();
}

}
