// Restarting net_server: quit request, wait, start-up script, new team.
#include "Fixture.h"

#include <AppDefs.h>

#include <errno.h>
#include <optional>
#include <signal.h>
#include <syslog.h>


TEST_F(DaemonTest, ForcedCycleRestartsOnce)
{
	team_id old = LaunchNetserver({kMegabyte});
	team_id* fresh = ScriptLaunchesNetserver(kMegabyte);
	fWorld.At(1 * kSecond, [] { SendToDaemon(kForceCycle); });
	fWorld.At(2 * kSecond, [&] {
		EXPECT_EQ(fWorld.TeamFor(kNetserverSignature), *fresh);
		EXPECT_EQ(fWorld.RunnerCount(), 1);
	});
	QuitAt(2 * kSecond);

	RunApp();

	EXPECT_EQ(Out(), "net_server rotated\n");
	ASSERT_EQ(fWorld.Deliveries().size(), 1u);
	EXPECT_EQ(fWorld.Deliveries()[0].team, old);
	EXPECT_EQ(fWorld.Commands().size(), 1u);
	ASSERT_EQ(fWorld.Log().size(), 1u);
	EXPECT_EQ(fWorld.Log()[0].priority, LOG_NOTICE);
}


TEST_F(DaemonTest, ForcedCycleWithoutNetserverExitsWithStatus1)
{
	fWorld.At(1 * kSecond, [] { SendToDaemon(kForceCycle); });
	QuitAt(2 * kSecond);
	ReleaseStreams();

	EXPECT_EXIT(RunApp(), testing::ExitedWithCode(1),
		testing::Eq("Couldn't send message to net_server.\n"));
}


namespace {

struct ScriptCase {
	const char* name;
	int result;
	int error;
	// What the failure line says after the script's path; empty: success.
	std::string failure;
};

void
PrintTo(const ScriptCase& scriptCase, std::ostream* os)
{
	*os << scriptCase.name;
}

class ScriptResultTest : public DaemonTest,
	public testing::WithParamInterface<ScriptCase> {
};

}


// A restart is reported only when the script ended with status 0; any other
// outcome is said on standard error and logged as an error, and the team
// that runs now is followed either way.
TEST_P(ScriptResultTest, IsReportedAsItEnded)
{
	const ScriptCase& scriptCase = GetParam();
	team_id old = LaunchNetserver({81 * kMegabyte});
	// Ticks at 10 and 15 s fall due while the old team takes 12 s to quit;
	// the one queued samples the team that runs after the script.
	fWorld.SetQuitDelay(old, 12 * kSecond);
	team_id* fresh = ScriptLaunchesNetserver(kMegabyte);
	fWorld.SetCommandResult(kNetscript, scriptCase.result, scriptCase.error);
	QuitAt(18 * kSecond);

	RunApp(80);

	std::string samples = Report(*fresh, 1, kMegabyte);
	ASSERT_EQ(fWorld.Log().size(), 1u);
	if (scriptCase.failure.empty()) {
		EXPECT_EQ(Out(), Report(old, 1, 81 * kMegabyte)
			+ "net_server rotated\n" + samples);
		EXPECT_EQ(Err(), "");
		EXPECT_EQ(fWorld.Log()[0].priority, LOG_NOTICE);
		EXPECT_EQ(fWorld.Log()[0].text, "Varnock: net_server rotated");
		return;
	}
	std::string text = std::string("Varnock: net_server restart failed: ")
		+ kNetscript + " " + scriptCase.failure;
	EXPECT_EQ(Out(), Report(old, 1, 81 * kMegabyte) + samples);
	EXPECT_EQ(Err(), text + "\n");
	EXPECT_EQ(fWorld.Log()[0].priority, LOG_ERR);
	EXPECT_EQ(fWorld.Log()[0].text, text);
}

INSTANTIATE_TEST_SUITE_P(Recycling, ScriptResultTest, testing::Values(
	ScriptCase{"Status0", 0, 0, ""},
	ScriptCase{"Status1", 1 << 8, 0, "ended with status 1"},
	ScriptCase{"NotExecutable", 126 << 8, 0,
		"ended with status 126 (could not be run)"},
	ScriptCase{"NotFound", 127 << 8, 0, "ended with status 127 (not found)"},
	ScriptCase{"Killed", SIGKILL, 0, "was killed by signal 9 (Killed)"},
	ScriptCase{"NoShell", -1, ENOENT,
		"could not be run: No such file or directory"},
	ScriptCase{"NeverReturns", -1, ETIMEDOUT,
		"did not return within 60 s; does it start the server in the "
		"background?"}),
	[](const testing::TestParamInfo<ScriptCase>& test) {
		return std::string(test.param.name);
	});


TEST_F(DaemonTest, FailedScriptThatStartsNothingLeavesNothingFollowed)
{
	LaunchNetserver({kMegabyte});
	fWorld.SetCommandResult(kNetscript, 1 << 8);
	fWorld.At(1 * kSecond, [] { SendToDaemon(kForceCycle); });
	QuitAt(11 * kSecond);

	RunApp();

	EXPECT_EQ(Count("Varnock: net_server restart failed"), 1);
	EXPECT_EQ(Count("Team: "), 0);
}


namespace {

struct WaitCase {
	bigtime_t quitDelay;
	int32 snoozes;
};

void
PrintTo(const WaitCase& waitCase, std::ostream* os)
{
	*os << "quits " << waitCase.quitDelay << " us after the request";
}

class WaitTest : public DaemonTest,
	public testing::WithParamInterface<WaitCase> {
};

}


TEST_P(WaitTest, ChecksEveryTenMillisecondsUntilTheTeamIsGone)
{
	team_id old = LaunchNetserver({kMegabyte});
	fWorld.SetQuitDelay(old, GetParam().quitDelay);
	fWorld.At(1 * kSecond, [] { SendToDaemon(kForceCycle); });
	QuitAt(2 * kSecond);

	RunApp();

	EXPECT_EQ(fWorld.SnoozeCount(), GetParam().snoozes);
	EXPECT_EQ(fWorld.Commands().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Recycling, WaitTest, testing::Values(
	WaitCase{0, 0},
	WaitCase{10000, 1},
	WaitCase{25000, 3}));


// The ticks that fall due while the restart waits for the old team give
// one report once it is done, not one per tick.
TEST_F(DaemonTest, TickQueuedDuringRestartSamplesTheNewTeamOnce)
{
	team_id old = LaunchNetserver({81 * kMegabyte});
	// Quits 27 s after the request at 5 s: ticks at 10 to 30 s fall due
	// meanwhile.
	fWorld.SetQuitDelay(old, 27 * kSecond);
	team_id* fresh = ScriptLaunchesNetserver(kMegabyte);
	QuitAt(34 * kSecond);

	RunApp(80);

	EXPECT_EQ(Out(), Report(old, 1, 81 * kMegabyte)
		+ "net_server rotated\n"
		+ Report(*fresh, 1, kMegabyte));
}


TEST_F(DaemonTest, NetserverIgnoringTheQuitRequestIsKilledAfterThirtySeconds)
{
	team_id old = LaunchNetserver({kMegabyte});
	fWorld.SetQuitDelay(old, std::nullopt);
	ScriptLaunchesNetserver(kMegabyte);
	fWorld.At(1 * kSecond, [] { SendToDaemon(kForceCycle); });
	fWorld.At(31 * kSecond - 1, [&] {
		EXPECT_TRUE(fWorld.IsRunning(old));
		EXPECT_TRUE(fWorld.Commands().empty());
	});
	// Right at 30 s, not a wait later.
	fWorld.At(31 * kSecond + 1, [&] {
		EXPECT_EQ(fWorld.Killed(), std::vector<team_id>{old});
	});
	QuitAt(32 * kSecond);

	RunApp();

	EXPECT_EQ(fWorld.Killed(), std::vector<team_id>{old});
	EXPECT_EQ(Err(), "Varnock: net_server did not quit in time; killed it.\n");
	EXPECT_EQ(fWorld.Commands().size(), 1u);
	EXPECT_EQ(Count("net_server rotated"), 1);
}


namespace {

// Checks that take a while, as reading a team of many areas does: the bound
// is 30 s on the clock from the quit request whatever each check costs.
struct CheckCostCase {
	const char* name;
	bigtime_t checkCost;
	// nullopt: the team ignores the request.
	std::optional<bigtime_t> quitDelay;
	bool killed;
};

void
PrintTo(const CheckCostCase& test, std::ostream* os)
{
	*os << test.name;
}

class CheckCostTest : public DaemonTest,
	public testing::WithParamInterface<CheckCostCase> {
};

}


TEST_P(CheckCostTest, BoundIsThirtySecondsOnTheClock)
{
	const CheckCostCase& test = GetParam();
	const bigtime_t kRequest = 1 * kSecond;
	const bigtime_t kBound = kRequest + 30 * kSecond;
	const bigtime_t kCheckInterval = 10000;
	team_id old = LaunchNetserver({kMegabyte});
	fWorld.SetQuitDelay(old, test.quitDelay);
	fWorld.SetTeamInfoCost(test.checkCost);
	ScriptLaunchesNetserver(kMegabyte);
	fWorld.At(kRequest, [] { SendToDaemon(kForceCycle); });
	fWorld.At(kBound - 1, [&] { EXPECT_TRUE(fWorld.Killed().empty()); });
	// The first check that ends at the bound or after it, that is within
	// one wait and one check of it.
	fWorld.At(kBound + kCheckInterval + test.checkCost, [&] {
		EXPECT_EQ(fWorld.Killed().size(), test.killed ? 1u : 0u);
		EXPECT_FALSE(fWorld.IsRunning(old));
	});
	QuitAt(kBound + 2 * test.checkCost + kSecond);

	RunApp();

	if (test.killed) {
		EXPECT_EQ(fWorld.Killed(), std::vector<team_id>{old});
		EXPECT_EQ(Err(),
			"Varnock: net_server did not quit in time; killed it.\n");
	} else {
		EXPECT_TRUE(fWorld.Killed().empty());
		EXPECT_EQ(Err(), "");
	}
	EXPECT_EQ(fWorld.Commands().size(), 1u);
	EXPECT_EQ(Count("net_server rotated"), 1);
}

INSTANTIATE_TEST_SUITE_P(Recycling, CheckCostTest, testing::Values(
	CheckCostCase{"FreeChecks", 0, std::nullopt, true},
	CheckCostCase{"ChecksOf5Ms", 4600, std::nullopt, true},
	CheckCostCase{"ChecksOf26Ms", 25800, std::nullopt, true},
	CheckCostCase{"ChecksOf1S", kSecond, std::nullopt, true},
	CheckCostCase{"QuitsJustInTime", 25800, 30 * kSecond - 1000, false},
	CheckCostCase{"QuitsJustTooLate", 25800, 30 * kSecond + 100000, true}),
	[](const testing::TestParamInfo<CheckCostCase>& test) {
		return std::string(test.param.name);
	});


// A kill that takes a while, or is refused: one kill, one line, and the
// restart goes on once the team has ended.
struct KillCase {
	const char* name;
	std::optional<bigtime_t> killDelay;
	const char* err;
};

class KillTest : public DaemonTest,
	public testing::WithParamInterface<KillCase> {
};


TEST_P(KillTest, IsTriedOnceAndSaidAsItWent)
{
	team_id old = LaunchNetserver({kMegabyte});
	fWorld.SetQuitDelay(old, std::nullopt);
	fWorld.SetKillDelay(old, GetParam().killDelay);
	ScriptLaunchesNetserver(kMegabyte);
	fWorld.At(1 * kSecond, [] { SendToDaemon(kForceCycle); });
	// A refused kill leaves the team to end by itself.
	fWorld.At(40 * kSecond, [&] { fWorld.End(old); });
	QuitAt(45 * kSecond);

	RunApp();

	EXPECT_EQ(fWorld.Killed(), std::vector<team_id>{old});
	EXPECT_EQ(Err(), GetParam().err);
	EXPECT_EQ(fWorld.Commands().size(), 1u);
	EXPECT_EQ(Count("net_server rotated"), 1);
}


INSTANTIATE_TEST_SUITE_P(DaemonTest, KillTest, testing::Values(
	KillCase{"LingersAfterTheKill", 500000,
		"Varnock: net_server did not quit in time; killed it.\n"},
	KillCase{"KillRefused", std::nullopt,
		"Varnock: net_server did not quit in time and could not be "
			"killed.\n"}),
	[](const testing::TestParamInfo<KillCase>& test) {
		return std::string(test.param.name);
	});


TEST_F(DaemonTest, RunnerStillHeldWhenTrackingStartsIsReplaced)
{
	team_id first = LaunchNetserver({kMegabyte});
	// A second instance is counted that never reports quitting.
	fWorld.At(kSecond / 2, [&] {
		fWorld.PostNoticeWithoutTeam(kNetserverSignature);
	});
	// The new net_server registers only after the script has returned, so
	// the restart finds none and leaves the runner held; the old one's quit
	// notice leaves a count of 1, so the new one's launch notice starts
	// polling again while that runner is still held.
	team_id* fresh = ScriptLaunchesNetserver(kMegabyte, 100000);
	fWorld.At(1 * kSecond, [] { SendToDaemon(kForceCycle); });
	fWorld.At(2 * kSecond, [&] { EXPECT_EQ(fWorld.RunnerCount(), 1); });
	QuitAt(12 * kSecond);

	RunApp();

	EXPECT_NE(first, *fresh);
	EXPECT_EQ(Count("Team: " + std::to_string(*fresh)), 2);
	EXPECT_EQ(Count("Team: "), 2);
}
