// Registering an application on Linux, and delivery between teams.
#include <AppDefs.h>
#include <Application.h>
#include <Message.h>

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "../kit/Backend.h"
#include "Registry.h"
#include "Services.h"

namespace BPrivate {

static Services* sServices = nullptr;


Services*
Services::Current()
{
	return sServices;
}


// SIGTERM and SIGINT become quit requests, read from a signalfd.
static void
TurnQuitSignalsIntoMessages(Services& services, BApplication* app,
	const sigset_t& quit)
{
	services.signals = signalfd(-1, &quit, SFD_NONBLOCK | SFD_CLOEXEC);
	if (services.signals < 0)
		return;
	int fd = services.signals;
	services.dispatcher.Add(fd, [fd, app] {
		signalfd_siginfo info;
		bool received = false;
		while (read(fd, &info, sizeof(info)) == sizeof(info))
			received = true;
		if (received)
			app->PostMessage(B_QUIT_REQUESTED);
	});
}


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
	sServices->port = std::make_unique<Port>(signature, app,
		sServices->dispatcher);
}


void
UnregisterApplication(BApplication*)
{
	if (sServices == nullptr)
		return;
	Services* services = sServices;
	services->watch.reset();
	services->port.reset();
	if (services->signals >= 0) {
		services->dispatcher.Remove(services->signals);
		close(services->signals);
	}
	sServices = nullptr;
	sigset_t previous = services->previousMask;
	delete services;
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}


void
WaitForMessage(std::unique_lock<std::mutex>& lock,
	std::condition_variable& posted)
{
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
	return B_BAD_PORT_ID;
}

}
