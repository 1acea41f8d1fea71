// What the daemon tells the platform's telemetry of each event, in order
// with its log entries: the figures of each sample, the team watched, each
// restart with its reason and result, a kill and a second server.
#include "Fixture.h"

#include <errno.h>
#include <functional>
#include <optional>

namespace {

using Lines = std::vector<std::string>;

// Story's callback takes a TelemetryTest, and TelemetryTest derives from
// WithParamInterface<Story>, so one of the two has to be declared ahead of the other.
class TelemetryTest;

// One row of the table. The callback runs before the daemon does, so the lines it returns have to
// predict the ids of teams that don't exist yet.
struct Story {
	const char* name;
	int limitMegabytes;
	// Sets the world up and schedules the daemon's quit; returns the lines
	// expected.
	std::function<Lines(TelemetryTest&)> tell;
};

// GoogleTest finds this by argument-dependent lookup and prints the story's name as the parameter.
void
PrintTo(const Story& story, std::ostream* os)
{
	*os << story.name;
}

// The stories are lambdas outside the class, so the protected members of DaemonTest they use are
// made public here.
class TelemetryTest : public DaemonTest,
	public testing::WithParamInterface<Story> {
public:
	using DaemonTest::LaunchNetserver;
	using DaemonTest::QuitAt;
	using DaemonTest::ScriptLaunchesNetserver;
	using DaemonTest::SendToDaemon;
	using DaemonTest::fWorld;
	using DaemonTest::kNetscript;
};

std::string
T(team_id team)
{
	return std::to_string(team);
}

// Log entries stand in the same list as the telemetry events, led by their syslog priority: 5 is
// LOG_NOTICE, 4 LOG_WARNING, 3 LOG_ERR.
const std::string kRotatedEntry = "log 5 Varnock: net_server rotated";
// The start with the default limit, watching the team (-1 for none).
std::string
Started(team_id team)
{
	// The limit is told in bytes: 80 << 20 is 83886080.
	return "started limit " + std::to_string(80ull << 20) + " watching "
		+ T(team);
}

}


TEST_P(TelemetryTest, TellsEachEvent)
{
	const Story& story = GetParam();
	// Must come before RunApp, which returns only at the quit request scheduled here.
	Lines expected = story.tell(*this);

	RunApp(story.limitMegabytes);

	// Compares the whole list, so an extra, missing or misplaced line fails too.
	EXPECT_EQ(fWorld.Telemetry(), expected);
}

INSTANTIATE_TEST_SUITE_P(Telemetry, TelemetryTest, testing::Values(
	Story{"SampleOfTheTeamThatRuns", 80, [](TelemetryTest& w) {
		team_id team = w.LaunchNetserver({kMegabyte, 2 * kMegabyte});
		// Late enough for the tick at 5 s, too early for the one at 10 s: one sample.
		w.QuitAt(6 * kSecond);
		return Lines{Started(team),
			"sampled " + T(team) + " images 1 areas 2 ram 3145728"};
	}},
	Story{"NoServerUntilOneLaunches", 80, [](TelemetryTest& w) {
		w.fWorld.At(1 * kSecond, [&w] { w.LaunchNetserver({kMegabyte}); });
		w.QuitAt(2 * kSecond);
		// Teams are numbered in order: the next after the daemon's.
		return Lines{Started(-1),
			"watching " + T(w.fWorld.ApplicationTeam() + 1)};
	}},
	Story{"QuitAndRelaunch", 80, [](TelemetryTest& w) {
		team_id first = w.LaunchNetserver({kMegabyte});
		// The team is captured by value, because this runs during RunApp, when the story's locals
		// are gone.
		w.fWorld.At(1 * kSecond, [&w, first] {
			w.fWorld.End(first);
		});
		w.fWorld.At(2 * kSecond, [&w] { w.LaunchNetserver({kMegabyte}); });
		w.QuitAt(3 * kSecond);
		return Lines{Started(first), "watching -1",
			"watching " + T(first + 1)};
	}},
	Story{"RestartForTheLimit", 80, [](TelemetryTest& w) {
		// One megabyte over the limit, so the tick at 5 s samples it and then restarts it; the
		// tick at 10 s samples the new team.
		team_id old = w.LaunchNetserver({81 * kMegabyte});
		w.ScriptLaunchesNetserver(kMegabyte);
		w.QuitAt(11 * kSecond);
		// The slot from ScriptLaunchesNetserver is filled only when the script runs, so the id is
		// worked out from the launch order.
		team_id fresh = old + 1;
		return Lines{Started(old),
			"sampled " + T(old) + " images 1 areas 1 ram "
				+ std::to_string(81ull << 20),
			"restart for limit",
			"restarted " + T(old) + " -> " + T(fresh) + " rotated script 0",
			kRotatedEntry,
			// The old team's quit notice, then the new one's launch.
			"watching -1", "watching " + T(fresh),
			"sampled " + T(fresh) + " images 1 areas 1 ram 1048576"};
	}},
	Story{"RestartForTheMessage", 80, [](TelemetryTest& w) {
		team_id old = w.LaunchNetserver({kMegabyte});
		w.ScriptLaunchesNetserver(kMegabyte);
		// Before the first tick at 5 s, so no sample line comes before the restart.
		w.fWorld.At(1 * kSecond,
			[] { TelemetryTest::SendToDaemon(kForceCycle); });
		w.QuitAt(2 * kSecond);
		return Lines{Started(old), "restart for message",
			"restarted " + T(old) + " -> " + T(old + 1) + " rotated script 0",
			kRotatedEntry, "watching -1", "watching " + T(old + 1)};
	}},
	Story{"FailedScriptThatStartsNothing", 80, [](TelemetryTest& w) {
		team_id old = w.LaunchNetserver({kMegabyte});
		// A wait status: 1 << 8 is exit status 1. Telemetry gives it raw, as 256, and the log
		// entry decoded.
		w.fWorld.SetCommandResult(TelemetryTest::kNetscript, 1 << 8);
		w.fWorld.At(1 * kSecond,
			[] { TelemetryTest::SendToDaemon(kForceCycle); });
		w.QuitAt(2 * kSecond);
		return Lines{Started(old), "restart for message",
			"restarted " + T(old) + " -> -1 failed script 256",
			"log 3 Varnock: net_server restart failed: "
				"/boot/beos/system/boot/Netscript ended with status 1",
			"watching -1"};
	}},
	Story{"ScriptThatCannotBeRun", 80, [](TelemetryTest& w) {
		team_id old = w.LaunchNetserver({kMegabyte});
		// With a result of -1 there is no exit status, so the line carries errno as well.
		w.fWorld.SetCommandResult(TelemetryTest::kNetscript, -1, ETIMEDOUT);
		w.fWorld.At(1 * kSecond,
			[] { TelemetryTest::SendToDaemon(kForceCycle); });
		w.QuitAt(2 * kSecond);
		return Lines{Started(old), "restart for message",
			"restarted " + T(old) + " -> -1 failed script -1 errno "
				+ std::to_string(ETIMEDOUT),
			"log 3 Varnock: net_server restart failed: "
				"/boot/beos/system/boot/Netscript did not return within 60 s; "
				"does it start the server in the background?",
			"watching -1"};
	}},
	Story{"QuitTimeoutThenRestart", 80, [](TelemetryTest& w) {
		team_id old = w.LaunchNetserver({kMegabyte});
		w.fWorld.SetQuitDelay(old, std::nullopt);
		w.ScriptLaunchesNetserver(kMegabyte);
		w.fWorld.At(1 * kSecond,
			[] { TelemetryTest::SendToDaemon(kForceCycle); });
		// The kill comes at 31 s, and the next tick after it would be at 35 s.
		w.QuitAt(32 * kSecond);
		Lines lines{Started(old), "restart for message",
			"quit timed out " + T(old),
			"restarted " + T(old) + " -> " + T(old + 1) + " rotated script 0",
			kRotatedEntry};
		// The one tick queued during the 30 s wait, before the old team's
		// quit notice, samples the new team.
		lines.push_back(
			"sampled " + T(old + 1) + " images 1 areas 1 ram 1048576");
		// These notices were queued behind the tick, so they come after its sample, unlike in
		// RestartForTheLimit.
		lines.insert(lines.end(), {"watching -1", "watching " + T(old + 1)});
		return lines;
	}},
	Story{"SecondServerBeforeItsLogEntry", 80, [](TelemetryTest& w) {
		team_id first = w.LaunchNetserver({kMegabyte});
		w.fWorld.At(1 * kSecond, [&w] { w.LaunchNetserver({kMegabyte}); });
		w.QuitAt(2 * kSecond);
		return Lines{Started(first),
			"second server " + T(first + 1),
			"log 4 Varnock: second instance of net_server launched and "
				"disregarded."};
	}},
	Story{"LimitInBytesPastFourGibibytes", 8192, [](TelemetryTest& w) {
		// No server runs here. 8192 << 20 is 8589934592, which 32 bits can't hold.
		w.QuitAt(1 * kSecond);
		return Lines{"started limit " + std::to_string(8192ull << 20)
			+ " watching -1"};
	}}));
