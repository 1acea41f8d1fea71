// The Application Kit services on Linux: registration, the platform
// thread, runners, the roster and delivery between teams.
#include <AppDefs.h>
#include <Application.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Roster.h>

#include <map>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "../kit/Backend.h"
#include "Dispatcher.h"
#include "Port.h"
#include "Registry.h"
#include "RosterWatch.h"

using namespace BPrivate;

// Ties an application to Linux for as long as it is registered. RegisterApplication builds one set
// of services around a dispatcher: the quit signals and runner timers are descriptors it serves,
// and the port and roster watch are handed the same dispatcher. The roster's watching calls reach
// the set through sServices, message runners through Dispatcher::Current(); both are null again
// after UnregisterApplication. Sending to another team does not use the set: SendToTeam looks the
// target up and picks its port or a signal.
static const BRoster sRoster;
const BRoster* be_roster = &sRoster;

namespace {

// What a registered application runs on; destroyed in reverse order, the
// platform thread last.
struct Services {
	// Declared first so that it outlives the port, whose destructor still calls Remove on it.
	Dispatcher dispatcher;
	sigset_t previousMask;
	// Stays negative when signalfd fails; UnregisterApplication then has nothing to remove or
	// close.
	int signals = -1;
	std::unique_ptr<Port> port;
	std::unique_ptr<RosterWatch> watch;
};

Services* sServices = nullptr;


// SIGTERM and SIGINT become quit requests, read from a signalfd.
void
TurnQuitSignalsIntoMessages(Services& services, BApplication* app,
	const sigset_t& quit)
{
	// A signalfd yields only signals that are blocked, so RegisterApplication sets the mask before
	// calling this.
	services.signals = signalfd(-1, &quit, SFD_NONBLOCK | SFD_CLOEXEC);
	if (services.signals < 0)
		return;
	int fd = services.signals;
	services.dispatcher.Add(fd, [fd, app] {
		signalfd_siginfo info;
		bool received = false;
		// Drains the non-blocking descriptor and posts once: a SIGINT and a SIGTERM waiting
		// together make one quit request.
		while (read(fd, &info, sizeof(info)) == sizeof(info))
			received = true;
		if (received)
			app->PostMessage(B_QUIT_REQUESTED);
	});
}

}


namespace BPrivate {

void
RegisterApplication(BApplication* app, const char* signature)
{
	// The quit signals are blocked in every thread, the platform thread
	// included: the mask must be in place before that thread starts.
	sigset_t quit, previous;
	sigemptyset(&quit);
	sigaddset(&quit, SIGTERM);
	sigaddset(&quit, SIGINT);
	pthread_sigmask(SIG_BLOCK, &quit, &previous);

	sServices = new Services;
	sServices->previousMask = previous;
	TurnQuitSignalsIntoMessages(*sServices, app, quit);
	Dispatcher::SetCurrent(&sServices->dispatcher);
	sServices->port = std::make_unique<Port>(signature, app,
		sServices->dispatcher);
}


void
UnregisterApplication(BApplication*)
{
	if (sServices == nullptr)
		return;
	// The order matters: the watch and the port use the dispatcher, so they go while it is alive,
	// and the signal source is removed before its descriptor is closed, when the number becomes
	// free for reuse.
	sServices->watch.reset();
	sServices->port.reset();
	if (sServices->signals >= 0) {
		sServices->dispatcher.Remove(sServices->signals);
		close(sServices->signals);
	}
	// Copied out because the mask is restored only after the services that hold it are deleted.
	sigset_t previous = sServices->previousMask;
	Dispatcher::SetCurrent(nullptr);
	delete sServices;
	sServices = nullptr;
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}


void
WaitForMessage(std::unique_lock<std::mutex>& lock,
	std::condition_variable& posted)
{
	// The lock is released while sleeping and held again on return. Waking does not prove that a
	// message came, so the caller has to look again.
	posted.wait(lock);
}


team_id
CurrentTeam()
{
	return getpid();
}


bool
IsRunningApplication(team_id team)
{
	Application application;
	return FindApplication(team, application);
}


status_t
SendToTeam(team_id team, const BMessage& message)
{
	Application application;
	if (!FindApplication(team, application))
		return B_BAD_TEAM_ID;
	if (application.hasPort)
		return SendToPort(application, message);
	// A program not built on this platform has no port; a quit request is
	// what SIGTERM means to it.
	if (message.what == B_QUIT_REQUESTED)
		return kill(team, SIGTERM) == 0 ? B_OK : B_BAD_TEAM_ID;
	// Without a port only a quit request has a signal to stand for it.
	return B_BAD_PORT_ID;
}

}


team_id
BRoster::TeamFor(const char* signature) const
{
	return FindTeam(signature);
}


status_t
BRoster::StartWatching(BMessenger target, uint32 eventMask) const
{
	if (sServices == nullptr)
		return B_NO_INIT;
	std::lock_guard<std::recursive_mutex> guard(
		sServices->dispatcher.Lock());
	// Made for the first watcher; StopWatching drops it with the last one, and a later call makes
	// a new one.
	if (sServices->watch == nullptr)
		sServices->watch = std::make_unique<RosterWatch>(sServices->dispatcher);
	sServices->watch->AddWatcher(target, eventMask);
	return B_OK;
}


status_t
BRoster::StopWatching(BMessenger target) const
{
	if (sServices == nullptr || sServices->watch == nullptr)
		return B_BAD_VALUE;
	std::lock_guard<std::recursive_mutex> guard(
		sServices->dispatcher.Lock());
	sServices->watch->RemoveWatcher(target);
	if (!sServices->watch->HasWatchers())
		sServices->watch.reset();
	return B_OK;
}


namespace {

struct RunnerState {
	BMessenger target;
	BMessage message;
	// Messages still to send. A negative count is never lowered, so such a runner goes on until it
	// is destroyed.
	int32 left;
};

}


BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message,
	bigtime_t interval, int32 count)
	:
	fToken(-1)
{
	Dispatcher* dispatcher = Dispatcher::Current();
	if (dispatcher == nullptr || message == nullptr || interval <= 0
		|| count == 0)
		return;
	int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
	if (fd < 0)
		return;
	itimerspec period = {};
	// 1500000 microseconds become 1 second and 500000 * 1000 = 500000000 nanoseconds.
	period.it_interval.tv_sec = interval / 1000000;
	period.it_interval.tv_nsec = (interval % 1000000) * 1000;
	// The first message comes after one full interval; a zero it_value would leave the timer
	// disarmed.
	period.it_value = period.it_interval;
	timerfd_settime(fd, 0, &period, nullptr);

	auto state = std::make_shared<RunnerState>(
		RunnerState{target, *message, count});
	dispatcher->Add(fd, [fd, state, dispatcher] {
		uint64_t expirations = 0;
		if (read(fd, &expirations, sizeof(expirations)) != sizeof(expirations))
			return;
		// One read returns all expirations since the last, so a late call catches up, but not past
		// the count: 3 expirations with 2 left send two messages.
		for (uint64_t i = 0; i < expirations && state->left != 0; i++) {
			state->target.SendMessage(&state->message);
			if (state->left > 0)
				state->left--;
		}
		if (state->left == 0) {
			// A zero it_value disarms the timer. The descriptor stays open, since the destructor
			// closes it through fToken.
			itimerspec stop = {};
			timerfd_settime(fd, 0, &stop, nullptr);
			dispatcher->Remove(fd);
		}
	});
	fToken = fd;
}


BMessageRunner::~BMessageRunner()
{
	if (fToken < 0)
		return;
	if (Dispatcher* dispatcher = Dispatcher::Current())
		dispatcher->Remove(fToken);
	close(fToken);
}


status_t
BMessageRunner::InitCheck() const
{
	return fToken >= 0 ? B_OK : B_NO_INIT;
}
