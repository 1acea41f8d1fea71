// Following net_server instances through the roster's notices. Each story
// is a sequence of events; after each one the daemon is probed with a poll
// tick of its own, which reports the tracked team (or nothing), and the
// state is compared with what the story expects.
#include "Fixture.h"

#include <AppDefs.h>
#include <Messenger.h>

#include <syslog.h>

namespace {

enum EventKind {
	kLaunch,          // a new net_server; teams are numbered in launch order
	kEnd,             // net_server number `team` quits
	kStrayQuit,       // a quit notice about net_server, with no team behind it
	kNoticeWithoutTeam, // a launch notice about net_server without "be:team"
	kLaunchOther,     // an application with the signature `other`
	kNoticeAgain,     // one more launch notice of net_server number `team`
	kNoticeOfTeam     // a launch notice of net_server naming `team` itself,
	                  // with no process behind it
};

struct Step {
	EventKind kind;
	int team;           // kEnd: which launch
	bool polling;       // a poll runner exists afterwards
	int tracked;        // the launch whose team a tick reports; -1: no report
	int warnings;       // second-instance warnings so far
	const char* other = nullptr;
};

struct Story {
	const char* name;
	bool startWithNetserver;  // launch 0 runs before the daemon starts
	std::vector<Step> steps;
};

void
PrintTo(const Story& story, std::ostream* os)
{
	*os << story.name;
}

class TrackingTest : public DaemonTest,
	public testing::WithParamInterface<Story> {
};

const char* const kWarning = "Varnock: warning - second instance of "
	"net_server launched.\nThis instance won't be tracked, because it "
	"probably can't acquire\nthe network device anyway.\n";

}


TEST_P(TrackingTest, FollowsTheStory)
{
	const Story& story = GetParam();
	std::vector<team_id> teams;
	if (story.startWithNetserver)
		teams.push_back(LaunchNetserver({kMegabyte}));

	const bigtime_t kStepGap = 100000;
	size_t seen = 0;
	for (size_t i = 0; i < story.steps.size(); i++) {
		const Step& step = story.steps[i];
		bigtime_t when = static_cast<bigtime_t>(i + 1) * kStepGap;
		fWorld.At(when, [&, step] {
			switch (step.kind) {
				case kLaunch:
					teams.push_back(LaunchNetserver({kMegabyte}));
					break;
				case kEnd:
					fWorld.End(teams.at(static_cast<size_t>(step.team)));
					break;
				case kStrayQuit:
				{
					BMessage notice(B_SOME_APP_QUIT);
					notice.AddString("be:signature", kNetserverSignature);
					BMessenger(kAppSignature).SendMessage(&notice);
					break;
				}
				case kNoticeWithoutTeam:
					fWorld.PostNoticeWithoutTeam(kNetserverSignature);
					break;
				case kLaunchOther:
					fWorld.Launch(step.other, {kMegabyte});
					break;
				case kNoticeAgain:
				case kNoticeOfTeam:
				{
					BMessage notice(B_SOME_APP_LAUNCHED);
					notice.AddString("be:signature", kNetserverSignature);
					notice.AddInt32("be:team", step.kind == kNoticeAgain
						? teams.at(static_cast<size_t>(step.team)) : step.team);
					BMessenger(kAppSignature).SendMessage(&notice);
					break;
				}
			}
			SendToDaemon(kPollTick);
		});
		fWorld.At(when + kStepGap / 2, [&, step, i] {
			SCOPED_TRACE("after step " + std::to_string(i));
			std::string report = Out().substr(seen);
			seen = Out().size();
			if (step.tracked < 0) {
				EXPECT_EQ(report, "");
			} else {
				size_t tracked = static_cast<size_t>(step.tracked);
				EXPECT_EQ(report.rfind("Team: "
					+ std::to_string(teams.at(tracked)) + "\n", 0), 0u)
					<< report;
			}
			EXPECT_EQ(fWorld.RunnerCount(), step.polling ? 1 : 0);
			EXPECT_EQ(Count(kWarning), step.warnings);
		});
	}
	QuitAt(static_cast<bigtime_t>(story.steps.size() + 1) * kStepGap);

	RunApp(1000);

	int warnings = story.steps.empty() ? 0 : story.steps.back().warnings;
	ASSERT_EQ(fWorld.Log().size(), static_cast<size_t>(warnings));
	for (const Sim::LogEntry& entry : fWorld.Log()) {
		EXPECT_EQ(entry.priority, LOG_WARNING);
		EXPECT_EQ(entry.text, "Varnock: second instance of net_server "
			"launched and disregarded.");
	}
}

INSTANTIATE_TEST_SUITE_P(Tracking, TrackingTest, testing::Values(
	Story{"QuitThenRelaunch", true, {
		{kEnd, 0, false, -1, 0},
		{kLaunch, 0, true, 1, 0}}},
	Story{"SecondInstanceIsWarnedAboutAndIgnored", false, {
		{kLaunch, 0, true, 0, 0},
		{kLaunch, 0, true, 0, 1},
		// The tracked one quits first: polling goes on against it.
		{kEnd, 0, true, 0, 1},
		{kEnd, 1, false, -1, 1}}},
	Story{"NegativeCountResetsOnlyAtExactlyOne", false, {
		{kStrayQuit, 0, false, -1, 0},     // count -1
		{kLaunch, 0, true, 0, 0},          // 0, tracked
		{kEnd, 0, true, 0, 0},             // -1, nothing reset
		{kLaunch, 0, true, 0, 1},          // 0, warned
		{kEnd, 1, true, 0, 1},             // -1
		{kLaunch, 0, true, 0, 2},          // 0
		{kLaunch, 0, true, 0, 3},          // 1
		{kEnd, 3, false, -1, 3},           // 0: reset
		{kLaunch, 0, true, 4, 3}}},        // 1, tracked again
	Story{"OtherApplicationsChangeNothing", false, {
		{kLaunchOther, 0, false, -1, 0, "application/x-vnd.be-nets"},
		{kLaunchOther, 0, false, -1, 0, "application/x-vnd.Be-NETS2"},
		{kLaunchOther, 0, false, -1, 0, "application/x-vnd.Be-NET"},
		{kLaunch, 0, true, 0, 0}}},
	// It started as the daemon did: TeamFor named it and its launch was
	// announced too.
	Story{"LaunchAlsoNamedAtStartIsOneInstance", true, {
		{kNoticeAgain, 0, true, 0, 0},
		{kEnd, 0, false, -1, 0},
		{kLaunch, 0, true, 1, 0}}},
	Story{"LaunchNoticeWithoutTeamPollsNothing", false, {
		{kNoticeWithoutTeam, 0, true, -1, 0},
		// The team is still -1, so the next launch is tracked, not warned.
		{kLaunch, 0, true, 0, 0}}},
	// Tracked, but no team to sample: a tick reports nothing.
	Story{"LaunchNoticeOfTeamZeroReportsNothing", false, {
		{kNoticeOfTeam, 0, true, -1, 0}}}),
	[](const testing::TestParamInfo<Story>& test) {
		return std::string(test.param.name);
	});
