// Registering an application on Linux, and delivery between teams.
#include <AppDefs.h>
#include <Application.h>
#include <Message.h>

#include <chrono>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../kit/Backend.h"
#include "AppIdentity.h"
#include "AppLookup.h"
#include "Descriptors.h"
#include "BootVolume.h"
#include "Fatal.h"
#include "LaunchClaim.h"
#include "PortFile.h"
#include "PortFolder.h"
#include "TeamTable.h"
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
	services.signals = FileDescriptor(signalfd(-1, &quit,
		SFD_NONBLOCK | SFD_CLOEXEC));
	if (!services.signals.IsValid())
		CannotStart(EX_OSERR, "cannot receive quit signals", errno);
	int fd = services.signals.Get();
	services.signalSource = services.dispatcher.Add(fd, [fd, app](uint32) {
		signalfd_siginfo info;
		bool received = false;
		while (read(fd, &info, sizeof(info)) == sizeof(info))
			received = true;
		if (received)
			app->PostMessage(B_QUIT_REQUESTED);
	});
	if (!services.signalSource.IsValid())
		CannotStart(EX_OSERR, "cannot receive quit signals", errno);
}


// A watchdog goes on when the reader of its standard output goes away:
// writes there fail (EPIPE) instead of ending the process, and the loss is
// said once. Only a pipe or a socket can lose its reader; anything else
// is not watched.
static void
WatchStandardOutput(Services& services)
{
	if (signal(SIGPIPE, SIG_IGN) == SIG_ERR)
		CannotStart(EX_OSERR, "cannot ignore SIGPIPE", errno);
	struct stat st;
	if (fstat(STDOUT_FILENO, &st) != 0
		|| !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
		return;
	Services* watched = &services;
	services.outputSource = services.dispatcher.Add(STDOUT_FILENO,
		[watched](uint32 events) {
			if ((events & (EPOLLERR | EPOLLHUP)) == 0)
				return;
			fprintf(stderr, "platform: standard output is gone (its reader "
				"closed it); what is written there is lost\n");
			watched->outputSource.Reset();
		}, Dispatcher::kNormal, 0);
	if (!services.outputSource.IsValid())
		CannotStart(EX_OSERR, "cannot watch standard output", errno);
}


// Of the launches from one executable file, the first to claim it runs; the
// others say which team runs and end at once, leaving it alone. A claim
// that cannot be had at all ends the launch too: without it, it would
// run beside another. A want of descriptors, memory or locks is the
// system's refusal; anything else keeps the claim from being made.
static FileDescriptor
ClaimSingleLaunch(const AppIdentity& identity)
{
	FileDescriptor folder = OpenPortDirectoryToStart();
	team_id running;
	std::string problem;
	int error;
	FileDescriptor claim = ClaimLaunch(folder.Get(), PortDirectory(),
		identity.executable, running, problem, error);
	if (!claim.IsValid() && running > 0) {
		fprintf(stderr, "%s: already running as team %d\n",
			program_invocation_short_name, (int)running);
		exit(0);
	}
	if (!claim.IsValid() && running == 0) {
		fprintf(stderr, "%s: already running in another pid namespace\n",
			program_invocation_short_name);
		exit(0);
	}
	if (!claim.IsValid()) {
		CannotStart(IsDescriptorShortage(error) || error == ENOMEM
			|| error == ENOLCK ? EX_OSERR : EX_CANTCREAT, problem);
	}
	return claim;
}


// A process that exits with its application still registered (a failure
// that ends it, or the program's own exit) leaves no port behind; a child
// forked from it that exits leaves its parent's alone.
static pid_t sRegisteredTeam = -1;


static void
RemovePortAtExit()
{
	if (sServices != nullptr && sServices->port != nullptr
		&& getpid() == sRegisteredTeam)
		sServices->port->RemoveFile();
}


void
RegisterApplication(BApplication* app, const char* signature)
{
	// A misspelt or read-only boot volume would leave the application
	// waiting where nothing else runs.
	std::string volumeProblem;
	int volumeError;
	if (IsUnusableBootVolume(volumeProblem, volumeError))
		CannotStart(EX_CANTCREAT, volumeProblem, volumeError);

	// The quit signals are blocked in every thread, the platform thread
	// included: the mask must be in place before that thread starts.
	sigset_t quit, previous;
	sigemptyset(&quit);
	sigaddset(&quit, SIGTERM);
	sigaddset(&quit, SIGINT);
	FillStandardDescriptors();
	int error = pthread_sigmask(SIG_BLOCK, &quit, &previous);
	if (error != 0)
		CannotStart(EX_OSERR, "cannot block the quit signals", error);
	RaiseDescriptorLimit();

	// Before anything starts: a second launch ends here. Resources that
	// cannot be read are said once the application runs after all, not
	// before a failure that ends it.
	std::string identityProblem;
	AppIdentity identity = ReadOwnIdentity(signature, identityProblem);
	FileDescriptor claim;
	if (identity.IsSingleLaunch())
		claim = ClaimSingleLaunch(identity);

	if (sRegisteredTeam < 0 && atexit(RemovePortAtExit) != 0) {
		CannotStart(EX_OSERR, "cannot arrange the port's removal at exit",
			ENOMEM);
	}
	sRegisteredTeam = getpid();
	sServices = new Services;
	sServices->flags = identity.flags;
	sServices->launchClaim = std::move(claim);
	sServices->previousMask = previous;
	TurnQuitSignalsIntoMessages(*sServices, app, quit);
	WatchStandardOutput(*sServices);
	sServices->port = std::make_unique<Port>(signature, app,
		sServices->dispatcher);
	if (!identityProblem.empty())
		fprintf(stderr, "platform: %s\n", identityProblem.c_str());
}


void
UnregisterApplication(BApplication*)
{
	if (sServices == nullptr)
		return;
	Services* services = sServices;
	services->watch.reset();
	services->port.reset();
	services->outputSource.Reset();
	services->signalSource.Reset();
	sServices = nullptr;
	sigset_t previous = services->previousMask;
	delete services;
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}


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


team_id
CurrentTeam()
{
	return getpid();
}


bool
IsRunningApplication(team_id team)
{
	std::shared_ptr<Process> process = TeamTable::Resolve(team);
	RunningApp app;
	return process != nullptr && FindApp(process, app);
}


status_t
SendToTeam(team_id team, const BMessage& message)
{
	std::shared_ptr<Process> process = TeamTable::Resolve(team);
	RunningApp app;
	std::unique_ptr<PortFile> port;
	if (process == nullptr || !FindApp(process, app, &port))
		return B_BAD_TEAM_ID;
	if (port != nullptr)
		return SendToPort(*port, message);
	// A program not built on this platform has no port; a quit request is
	// what SIGTERM means to it.
	return message.what == B_QUIT_REQUESTED
		? process->Signal(SIGTERM) : B_BAD_PORT_ID;
}

}
