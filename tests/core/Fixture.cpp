/*
 * Runs the daemon inside a simulated world and collects what it prints. A test first schedules
 * launches, script behaviour and a quit request, then enters RunMain or RunApp, which blocks until
 * that request ends the message loop. The world is shared between tests, so it is reset both
 * before and after each one.
 */
#include "Fixture.h"

#include <AppDefs.h>
#include <Messenger.h>

#include <iostream>

const char* const DaemonTest::kNetscript = "/boot/beos/system/boot/Netscript";


void
DaemonTest::SetUp()
{
	fWorld.Reset();
	fRealOut = std::cout.rdbuf(fOut.rdbuf());
	fRealErr = std::cerr.rdbuf(fErr.rdbuf());
}


void
DaemonTest::TearDown()
{
	ReleaseStreams();
	fWorld.Reset();
}


int
DaemonTest::RunMain(std::vector<std::string> arguments)
{
	// The name goes in before any pointer is taken, since inserting it later could move the
	// strings that argv points into.
	arguments.insert(arguments.begin(), "Varnock");
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	return VarnockMain(static_cast<int>(arguments.size()), argv.data());
}


void
DaemonTest::RunApp(int maxMegabytes)
{
	App app(maxMegabytes);
	app.Run();
}


void
DaemonTest::QuitAt(bigtime_t when)
{
	fWorld.At(when, [] { SendToDaemon(B_QUIT_REQUESTED); });
}


void
DaemonTest::SendToDaemon(uint32 what)
{
	status_t status;
	BMessenger daemon(kAppSignature, -1, &status);
	ASSERT_EQ(status, B_OK);
	daemon.SendMessage(what);
}


team_id
DaemonTest::LaunchNetserver(std::vector<uint32> areaRam)
{
	return fWorld.Launch(kNetserverSignature, std::move(areaRam));
}


// The slot holds -1 until the script has launched a team, so read it during or after the run.
team_id*
DaemonTest::ScriptLaunchesNetserver(uint32 ram, bigtime_t delay)
{
	fWorld.OnCommand(kNetscript, [this, ram, delay] {
		if (delay == 0) {
			fScriptTeam = LaunchNetserver({ram});
			return;
		}
		fWorld.After(delay, [this, ram] {
			fScriptTeam = LaunchNetserver({ram});
		});
	});
	return &fScriptTeam;
}


int
DaemonTest::Count(const std::string& text) const
{
	std::string all = Out() + Err();
	int count = 0;
	// Matches don't overlap, and the text must not be empty or the search would never move on.
	for (size_t at = all.find(text); at != std::string::npos;
			at = all.find(text, at + text.size()))
		count++;
	return count;
}


void
DaemonTest::ReleaseStreams()
{
	// Null means already released, so TearDown can call this again after a death test did.
	if (fRealOut != nullptr)
		std::cout.rdbuf(fRealOut);
	if (fRealErr != nullptr)
		std::cerr.rdbuf(fRealErr);
	fRealOut = fRealErr = nullptr;
}


std::string
DaemonTest::Report(team_id team, int32 areaCount, uint64 total,
	int32 imageCount)
{
	return "Team: " + std::to_string(team)
		+ "\nImage count: " + std::to_string(imageCount)
		+ "\nArea count: " + std::to_string(areaCount)
		+ "\nRAM area size: " + std::to_string(total) + "\n";
}
