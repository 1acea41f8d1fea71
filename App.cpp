#include "App.h"

#include <AppDefs.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <Roster.h>
#include <Telemetry.h>

#include <errno.h>
#include <iostream>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <string.h>
#include <sys/wait.h>
#include <syslog.h>

const char* const kAppSignature = "application/x-vnd.oltrane.Varnock";
const char* const kNetserverSignature = "application/x-vnd.Be-NETS";

static const bigtime_t kPollInterval = 5000000;
static const int32 kPollCount = -1;
static const bigtime_t kQuitCheckInterval = 10000;
// A net_server that ignores the quit request this long is killed.
static const bigtime_t kQuitTimeout = 30000000;
static const char* const kNetscript = "/boot/beos/system/boot/Netscript";


// What went wrong with the start-up script, from what system returned and
// errno after it; empty when it ran and ended with status 0. The platform's
// system gives up waiting for a script after 60 s and returns -1 with
// ETIMEDOUT then, leaving the script running.
static std::string
ScriptFailure(int result, int error)
{
	std::string script = kNetscript;
	if (result == -1) {
		if (error == ETIMEDOUT) {
			return script + " did not return within 60 s; does it start "
				"the server in the background?";
		}
		return script + " could not be run: " + strerror(error);
	}
	if (WIFSIGNALED(result)) {
		int number = WTERMSIG(result);
		return script + " was killed by signal " + std::to_string(number)
			+ " (" + strsignal(number) + ")";
	}
	if (!WIFEXITED(result))
		return script + " ended abnormally (wait status "
			+ std::to_string(result) + ")";
	int status = WEXITSTATUS(result);
	if (status == 0)
		return "";
	std::string failure = script + " ended with status "
		+ std::to_string(status);
	// The shell's statuses for a script it could not find or run.
	if (status == 127)
		failure += " (not found)";
	else if (status == 126)
		failure += " (could not be run)";
	return failure;
}


App::App(int maxMegabytes)
	:
	BApplication(kAppSignature),
	fNetserverTeam(-1),
	fPollRunner(NULL),
	fInstanceCount(0),
	fMaxMegabytes(maxMegabytes)
{
	be_roster->StartWatching(BMessenger(this),
		B_REQUEST_LAUNCHED | B_REQUEST_QUIT);

	team_id team = be_roster->TeamFor(kNetserverSignature);
	if (team != -1) {
		StartPollRunner();
		fNetserverTeam = team;
		fInstanceCount++;
	}
	// Once the application has all it needs to run: one that cannot start
	// says only why.
	telemetry_started(static_cast<uint64>(maxMegabytes) << 20, fNetserverTeam);
}


App::~App()
{
	delete fPollRunner;
	be_roster->StopWatching(BMessenger(this));
}


void
App::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case B_SOME_APP_LAUNCHED:
		case B_SOME_APP_QUIT:
		{
			const char* signature = NULL;
			if (message->FindString("be:signature", &signature) != B_OK
				|| signature == NULL
				|| strcmp(signature, kNetserverSignature) != 0)
				break;
			if (message->what == B_SOME_APP_LAUNCHED)
				NetserverLaunched(message);
			else
				NetserverQuit();
			break;
		}
		case kPollTick:
			Sample();
			break;
		case kForceCycle:
			telemetry_restart_requested(B_RESTART_FOR_MESSAGE);
			CycleNetserver();
			break;
		default:
			BApplication::MessageReceived(message);
			break;
	}
}


void
App::CycleNetserver()
{
	status_t status;
	BMessenger netserver(NULL, fNetserverTeam, &status);
	if (status != B_OK) {
		std::cerr << "Couldn't send message to net_server.\n";
		exit(1);
	}

	netserver.SendMessage(B_QUIT_REQUESTED);
	// Timed on the clock: checks that take a while do not stretch the
	// bound.
	bigtime_t requested = system_time();

	team_info info;
	bool killed = false;
	while (get_team_info(fNetserverTeam, &info) == B_OK) {
		if (system_time() - requested >= kQuitTimeout && !killed) {
			telemetry_quit_timed_out(fNetserverTeam);
			if (kill_team(fNetserverTeam) == B_OK)
				std::cerr << "Varnock: net_server did not quit in time; killed it.\n";
			else
				std::cerr << "Varnock: net_server did not quit in time and could not be killed.\n";
			killed = true;
		}
		snooze(kQuitCheckInterval);
	}

	int result = system(kNetscript);
	int error = errno;
	std::string failure = ScriptFailure(result, error);

	team_id old = fNetserverTeam;
	fNetserverTeam = be_roster->TeamFor(kNetserverSignature);
	telemetry_restarted(old, fNetserverTeam, failure.empty(), result, error);
	if (!failure.empty()) {
		// The script did not do its job: whatever runs now was not started
		// by a restart that went as it should, so none is reported.
		std::cerr << "Varnock: net_server restart failed: " << failure
			<< "\n";
		syslog(LOG_ERR, "Varnock: net_server restart failed: %s",
			failure.c_str());
		return;
	}
	std::cout << "net_server rotated" << std::endl;
	syslog(LOG_NOTICE, "Varnock: net_server rotated");
}


void
App::StartPollRunner()
{
	// A runner still held (a restart found no net_server while a second
	// instance was counted) is replaced, not leaked.
	delete fPollRunner;

	BMessage tick(kPollTick);
	fPollRunner = new BMessageRunner(BMessenger(this), &tick, kPollInterval,
		kPollCount);
}


void
App::NetserverLaunched(BMessage* message)
{
	// A net_server that starts between StartWatching and TeamFor is both
	// named by TeamFor and announced: it is one instance, not a second.
	team_id team = -1;
	if (message->FindInt32("be:team", &team) == B_OK && team != -1
		&& team == fNetserverTeam)
		return;

	team_id tracked = fNetserverTeam;
	fInstanceCount++;

	if (tracked != -1) {
		telemetry_second_server(team);
		std::cerr << "Varnock: warning - second instance of net_server "
			"launched.\nThis instance won't be tracked, because it probably "
			"can't acquire\nthe network device anyway.\n";
		syslog(LOG_WARNING,
			"Varnock: second instance of net_server launched and disregarded.");
		return;
	}

	message->FindInt32("be:team", &fNetserverTeam);
	StartPollRunner();
	telemetry_watching(fNetserverTeam);
}


void
App::NetserverQuit()
{
	int32 count = fInstanceCount--;
	if (count != 1)
		return;

	delete fPollRunner;
	fPollRunner = NULL;
	fNetserverTeam = -1;
	telemetry_watching(-1);
}


void
App::Sample()
{
	if (fNetserverTeam <= 0)
		return;

	// Stays zero when the team has ended, so the counts print as 0.
	team_info teamInfo = {};
	get_team_info(fNetserverTeam, &teamInfo);
	std::cout << "Team: " << fNetserverTeam
		<< "\nImage count: " << teamInfo.image_count
		<< "\nArea count: " << teamInfo.area_count << std::endl;

	// 64-bit so that a total past 4 GiB does not wrap to a small number.
	uint64 total = 0;
	int32 cookie = 0;
	area_info areaInfo;
	while (get_next_area_info(fNetserverTeam, &cookie, &areaInfo) == B_OK)
		total += areaInfo.ram_size;
	std::cout << "RAM area size: " << total << std::endl;
	telemetry_sampled(fNetserverTeam, teamInfo.image_count,
		teamInfo.area_count, total);

	uint64 limit = static_cast<uint64>(fMaxMegabytes) << 20;
	if (total > limit) {
		telemetry_restart_requested(B_RESTART_FOR_LIMIT);
		CycleNetserver();
	}
}
