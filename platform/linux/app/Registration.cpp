// Registering an application on Linux: the checks before it starts, its
// single-launch claim, and the services it runs on.
#include <Application.h>

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "kit/Backend.h"
#include "linux/app/LaunchClaim.h"
#include "linux/app/OutputWatch.h"
#include "linux/app/Signals.h"
#include "linux/app/Services.h"
#include "linux/host/BootVolume.h"
#include "linux/ports/PortFolder.h"
#include "linux/resources/AppIdentity.h"
#include "linux/support/Descriptors.h"
#include "linux/support/Fatal.h"
#include "linux/support/HeldOutput.h"
#include "linux/support/Warn.h"

namespace BPrivate {

static Services* sServices = nullptr;


Services*
Services::Current()
{
	return sServices;
}


// Of the launches from one executable file, the first to claim it runs; the
// others say which team runs and end at once, leaving it alone. A claim
// that cannot be had at all ends the launch too: without it, it would
// run beside another. A want of descriptors, memory or locks is the
// system's refusal; anything else keeps the claim from being made.
static FileDescriptor
ClaimSingleLaunch(const AppIdentity& identity)
{
	FileDescriptor folder = OpenPortFolderToStart();
	team_id running;
	std::string problem;
	int error;
	FileDescriptor claim = ClaimLaunch(folder.Get(), PortFolderPath(),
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


// The process that registered the application, so that a child forked from
// it that exits removes nothing.
static pid_t sRegisteredTeam = -1;


// An application whose process exits while it is still registered (a
// failure that ends it, or the program calling exit) removes its port's
// file, so that no port of an ended process is left in the folder.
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
	// waiting where nothing else runs; an instance's name that is no plain
	// name would lead its places out of their folders.
	std::string placesProblem;
	int placesError;
	if (HasUnusablePlaces(placesProblem, placesError))
		CannotStart(EX_CANTCREAT, placesProblem, placesError);

	// The signals read are blocked in every thread, the platform thread
	// included: the mask must be in place before that thread starts.
	sigset_t handled = HandledSignals();
	FillStandardDescriptors();
	int error = pthread_sigmask(SIG_BLOCK, &handled, nullptr);
	if (error != 0)
		CannotStart(EX_OSERR, "cannot block the signals it reads", error);
	RaiseDescriptorLimit();

	// A second launch of a single-launch application ends here, before the
	// platform thread and the port exist. Resources that cannot be read are
	// said only once registration goes on, so that a launch that ends here
	// says nothing but why it ended.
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
	TakeOverSignals(*sServices, app);
	WatchStandardOutput(*sServices);
	HoldReportOutput();
	sServices->port = std::make_unique<Port>(signature, app,
		sServices->dispatcher);
	if (!identityProblem.empty())
		Warn(identityProblem);
}


void
MessageTaken()
{
	HoldFlushes();
}


void
MessageHandled()
{
	EndHeldFlushes();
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
	// The signals it read stay blocked: one that comes while the process
	// is on its way out must not end it in its own way (SIGHUP with status
	// 129, SIGQUIT with a core) after a quit that ends with status 0.
	delete services;
}

}
