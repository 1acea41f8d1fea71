// Sampling net_server's memory every 5 seconds, and the restart it leads to.
#include "Fixture.h"

#include <AppDefs.h>

#include <syslog.h>


TEST_F(DaemonTest, GrowthPastTheLimitRotatesAndTracksTheNewTeam)
{
	team_id old = LaunchNetserver({70 * kMegabyte});
	fWorld.SetQuitDelay(old, 20000);
	team_id* fresh = ScriptLaunchesNetserver(70 * kMegabyte);
	fWorld.At(6 * kSecond, [&] {
		fWorld.SetAreaRam(old, {60 * kMegabyte, 21 * kMegabyte});
	});
	// Samples fall at 5 s (70 MB, under the limit of 80), at 10 s (60 + 21 = 81 MB, over it) and
	// at about 15 s for the new team, so stopping at 16 s gives three reports.
	QuitAt(16 * kSecond);

	RunApp(80);

	EXPECT_EQ(Out(), Report(old, 1, 70 * kMegabyte)
		+ Report(old, 2, 81 * kMegabyte)
		+ "net_server rotated\n"
		+ Report(*fresh, 1, 70 * kMegabyte));
	EXPECT_EQ(Err(), "");
	ASSERT_EQ(fWorld.Deliveries().size(), 1u);
	EXPECT_EQ(fWorld.Deliveries()[0].team, old);
	EXPECT_EQ(fWorld.Deliveries()[0].what, uint32(B_QUIT_REQUESTED));
	EXPECT_EQ(fWorld.Commands(), std::vector<std::string>{kNetscript});
	ASSERT_EQ(fWorld.Log().size(), 1u);
	EXPECT_EQ(fWorld.Log()[0].priority, LOG_NOTICE);
	EXPECT_EQ(fWorld.Log()[0].text, "Varnock: net_server rotated");
}


TEST_F(DaemonTest, FirstReportComesFiveSecondsAfterStart)
{
	team_id netserver = LaunchNetserver({kMegabyte});
	// Looking 1 us before and after the 5 s mark avoids relying on the order of events due at the
	// same moment.
	fWorld.At(5 * kSecond - 1, [&] { EXPECT_EQ(Out(), ""); });
	fWorld.At(5 * kSecond + 1, [&] {
		EXPECT_EQ(Out(), Report(netserver, 1, kMegabyte));
	});
	QuitAt(6 * kSecond);

	RunApp();
}


TEST_F(DaemonTest, NothingIsReportedUntilNetserverIsLaunched)
{
	team_id netserver = -1;
	fWorld.At(7 * kSecond, [&] { netserver = LaunchNetserver({kMegabyte}); });
	// The interval runs from the launch at 7 s, giving reports at 12 and 17 s; ticks counted from
	// the daemon's start would have reported at 10 s.
	fWorld.At(12 * kSecond - 1, [&] { EXPECT_EQ(Out(), ""); });
	QuitAt(18 * kSecond);

	RunApp();

	EXPECT_EQ(Out(), Report(netserver, 1, kMegabyte)
		+ Report(netserver, 1, kMegabyte));
}


TEST_F(DaemonTest, TotalPastFourGibibytesDoesNotWrap)
{
	// 2^32 + 1 bytes: a 32-bit sum would see 1 byte.
	LaunchNetserver({0xFFFFFFFFu, 2});
	ScriptLaunchesNetserver(kMegabyte);
	QuitAt(6 * kSecond);

	RunApp(80);

	EXPECT_NE(Out().find("RAM area size: 4294967297\n"), std::string::npos);
	// The limit is 83886080 bytes, so a sum wrapped to 1 would cause no restart.
	EXPECT_EQ(Count("net_server rotated"), 1);
}


TEST_F(DaemonTest, EndedTrackedTeamReportsZeroAndIsNotRestarted)
{
	team_id tracked = LaunchNetserver({kMegabyte});
	fWorld.At(1 * kSecond, [&] { LaunchNetserver({kMegabyte}); });
	fWorld.At(2 * kSecond, [&] { fWorld.End(tracked); });
	QuitAt(6 * kSecond);

	// With a limit of 0 a single byte would lead to a restart, while the ended team's total of 0
	// only equals the limit.
	RunApp(0);

	// The second instance keeps the count at 1, so polling goes on
	// against the team that has ended.
	EXPECT_EQ(Out(), Report(tracked, 0, 0, 0));
	EXPECT_TRUE(fWorld.Deliveries().empty());
}


TEST_F(DaemonTest, QuitRequestEndsTheLoopAndTearsDown)
{
	LaunchNetserver({kMegabyte});
	// Quitting while net_server is still tracked leaves a live polling runner, so the zero count
	// below shows that it was released.
	QuitAt(1 * kSecond);

	EXPECT_EQ(RunMain(), 0);

	EXPECT_EQ(fWorld.RunnerCount(), 0);
	EXPECT_EQ(fWorld.WatcherCount(), 0);
	EXPECT_EQ(fWorld.TeamFor(kAppSignature), -1);
}
