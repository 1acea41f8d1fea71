// The roster's tracker against stories: each step changes the world and
// reports it as its source would, and the notices it leads to and the
// answer of TeamFor afterwards are compared with the story's. Nothing
// runs and no time passes but the story's.
#include <gtest/gtest.h>

#include <AppDefs.h>

#include <unistd.h>

#include "StoryWorld.h"
#include "linux/roster/Tracker.h"

using namespace BPrivate;

namespace {

const char* const kSignature = "application/x-vnd.test-app";
const char* const kProgram = "/bin/app";
const char* const kOther = "/bin/other";
const char* const kPidFilePath = "/run/app.pid";

enum Action {
	kStart,         // `pid` starts running `text`, reported by its program's
	                // events
	kStartUnseen,   // the same without an event: only a look finds it
	kStartStranger, // as kStart, as a user not seen here
	kBeginExec,     // `pid` starts, its exec of `text` under way: its
	                // command line is not there yet
	kFinishExec,    // its command line becomes `text`, unreported
	kFork,          // `pid` is forked from `other`, unreported
	kExec,          // `pid` runs `text` now, reported
	kEnd,           // `pid` ends, reported by its descriptor if followed
	kEndUnseen,     // `pid` ends, unreported
	kScan,          // a scan of /proc is due
	kRetry,         // a look at the processes followed is due
	kLookup,        // TeamFor is asked: ends count first
	kPort,          // `pid` makes its port, binds and holds it
	kPortOfEnded,   // a port appears for `pid`, which runs no more
	kPortOfEnding,  // a port of `pid`'s appears, bound and touched, but
	                // no longer held: `pid` is on its way out
	kPortGone,      // `pid`'s port is removed
	kWritePidFile,  // the pid file now holds `pid` (0: emptied, -1: gone)
	kTable,         // the table becomes `text`
	kShortage,      // descriptors run short (`pid` 1) or are had again (0)
	kClock,         // `pid` microseconds pass
	kFollowFails,   // processes cannot be followed (`pid` 1) or can (0)
};

struct Step {
	Action action;
	pid_t pid = 0;
	std::string text = "";
	// The notices that follow, "L100" for a launch of team 100, "Q100"
	// for its quit, in order.
	std::string notices = "";
	team_id team = -1;  // TeamFor's answer for the signature afterwards
	pid_t other = 0;
};

struct Story {
	const char* name;
	std::string table;
	std::vector<Step> steps;
};

void
PrintTo(const Story& story, std::ostream* os)
{
	*os << story.name;
}


std::string
Line(const char* program, const std::string& option = "")
{
	return std::string(kSignature) + " " + program
		+ (option.empty() ? "" : " " + option) + "\n";
}


class TrackerTest : public testing::TestWithParam<Story> {
protected:
	TrackerTest()
		:
		fTracker(fWorld)
	{
	}

	void SetTable(const std::string& text)
	{
		auto table = std::make_shared<SignatureTable>();
		table->Parse(text, "app_signatures");
		EXPECT_TRUE(table->Problems().empty()) << text;
		Fact fact(Fact::kTableChanged);
		for (const SignatureTable::Entry& entry : table->Entries())
			fact.files.insert(fWorld.IdOf(entry.executable));
		fact.table = table;
		fTracker.Post(fact);
	}

	void Report(Fact::Kind kind, pid_t pid = -1, const std::string& file = "")
	{
		Fact fact(kind);
		fact.pid = pid;
		fact.file = file;
		fTracker.Post(fact);
	}

	void ReportRun(pid_t pid, bool opened, bool closed)
	{
		Fact fact(Fact::kProgramRun);
		fact.pid = pid;
		fact.opened = opened;
		fact.closed = closed;
		fTracker.Post(fact);
	}

	void Play(const Step& step)
	{
		uid_t self = geteuid();
		uid_t stranger = self == 0 ? 65534 : self + 1;
		switch (step.action) {
			case kStart:
			case kStartStranger:
				fWorld.Start(step.pid, step.text, step.text + " --serve",
					step.action == kStart ? self : stranger);
				ReportRun(step.pid, true, false);
				break;
			case kStartUnseen:
				fWorld.Start(step.pid, step.text, step.text + " --serve", self);
				break;
			case kBeginExec:
				fWorld.Start(step.pid, step.text, "", self);
				ReportRun(step.pid, true, false);
				break;
			case kFinishExec:
				fWorld.Running(step.pid)->commandLine = step.text;
				break;
			case kFork:
				fWorld.Fork(step.pid, step.other);
				break;
			case kExec:
			{
				bool wasProgram
					= fWorld.Running(step.pid)->executable == kProgram;
				fWorld.Exec(step.pid, step.text, step.text + " --serve");
				ReportRun(step.pid, step.text == kProgram, wasProgram);
				break;
			}
			case kEnd:
				for (const Fact& end : fWorld.End(step.pid))
					fTracker.Post(end);
				break;
			case kEndUnseen:
				fWorld.End(step.pid);
				break;
			case kScan:
			{
				Fact fact(Fact::kScanDue);
				fact.pids = fWorld.NewProcesses();
				fTracker.Post(fact);
				break;
			}
			case kRetry:
				Report(Fact::kFollowedDue);
				break;
			case kLookup:
				Report(Fact::kLookupDue);
				break;
			case kPort:
			{
				std::shared_ptr<Being> owner = fWorld.Running(step.pid);
				fPorts[step.pid] = fWorld.MakePort(step.pid, owner->startTime,
					kSignature);
				Report(Fact::kPortMade, -1, fPorts[step.pid]);
				break;
			}
			case kPortOfEnded:
				fPorts[step.pid] = fWorld.MakePort(step.pid, 1, kSignature);
				Report(Fact::kPortMade, -1, fPorts[step.pid]);
				break;
			case kPortOfEnding:
			{
				std::shared_ptr<Being> owner = fWorld.Running(step.pid);
				owner->holdsPort = false;
				fPorts[step.pid] = fWorld.MakePort(step.pid, owner->startTime,
					kSignature);
				Report(Fact::kPortBound, -1, fPorts[step.pid]);
				break;
			}
			case kPortGone:
				fWorld.RemovePort(fPorts[step.pid]);
				Report(Fact::kPortGone, -1, fPorts[step.pid]);
				break;
			case kWritePidFile:
				fWorld.WritePidFile(kPidFilePath, step.pid);
				Report(Fact::kPidFilesChanged);
				break;
			case kTable:
				SetTable(step.text);
				break;
			case kShortage:
				fWorld.SetShortage(step.pid != 0);
				break;
			case kClock:
				fWorld.Advance(step.pid);
				break;
			case kFollowFails:
				fWorld.SetFollowFails(step.pid != 0);
				break;
		}
		fTracker.Run();
	}

	std::string TakeNotices()
	{
		std::string text;
		for (const Notice& notice : fWorld.Notices()) {
			EXPECT_EQ(notice.signature, kSignature);
			text += std::string(text.empty() ? "" : " ")
				+ (notice.what == B_SOME_APP_LAUNCHED ? "L"
					: notice.what == B_SOME_APP_QUIT ? "Q" : "?")
				+ std::to_string(notice.team);
		}
		fWorld.Notices().clear();
		return text;
	}

	StoryWorld fWorld;
	Tracker fTracker;
	std::map<pid_t, std::string> fPorts;
};

}


TEST_P(TrackerTest, FollowsTheStory)
{
	const Story& story = GetParam();
	Report(Fact::kPortsLost);
	SetTable(story.table);
	fTracker.Run();
	EXPECT_EQ(TakeNotices(), "");

	for (size_t i = 0; i < story.steps.size(); i++) {
		const Step& step = story.steps[i];
		SCOPED_TRACE("after step " + std::to_string(i));
		Play(step);
		EXPECT_EQ(TakeNotices(), step.notices);
		EXPECT_EQ(fTracker.TeamFor(kSignature), step.team);
	}
	// Once everything has ended, nothing is followed any more.
	for (pid_t pid : fWorld.RunningPids()) {
		for (const Fact& end : fWorld.End(pid))
			fTracker.Post(end);
	}
	fTracker.Run();
	EXPECT_EQ(fWorld.Followed(), 0u);
}


INSTANTIATE_TEST_SUITE_P(Roster, TrackerTest, testing::Values(
	Story{"LaunchThenQuit", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kEnd, 100, "", "Q100"}}},
	Story{"FirstStartedWinsTheLookup", Line(kProgram), {
		{kStart, 200, kProgram, "L200", 200},
		{kStart, 100, kProgram, "L100", 200},
		{kEnd, 200, "", "Q200", 100}}},
	Story{"OtherProgramsAndStrangersAreNone", Line(kProgram), {
		{kStart, 100, kOther},
		{kStartStranger, 101, kProgram},
		{kScan},
		{kStartUnseen, 102, kProgram},
		{kScan, 0, "", "L102", 102}}},
	// Its command line is not there until its exec is through; a pattern
	// waits for it, and gives up after a while.
	Story{"ExecUnderWayIsWaitedFor", Line(kProgram, "match=--serve"), {
		{kBeginExec, 100, kProgram},
		{kRetry},
		{kFinishExec, 100, "/bin/app --serve"},
		{kRetry, 0, "", "L100", 100},
		{kBeginExec, 101, kProgram, "", 100},
		{kClock, 11000000, "", "", 100},
		{kRetry, 0, "", "", 100},
		{kFinishExec, 101, "/bin/app --serve", "", 100},
		{kRetry, 0, "", "", 100}}},
	Story{"RunningSomethingElseIsAQuit", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kExec, 100, kOther, "Q100"},
		{kExec, 100, kProgram, "L100", 100}}},
	Story{"ForkedChildIsNoLaunch", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kScan, 0, "", "", 100},
		// Until it runs something new.
		{kExec, 101, kProgram, "L101", 100}}},
	Story{"OrphanedForkedChildIsNoLaunch", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kScan, 0, "", "", 100},
		{kStart, 102, kProgram, "L102", 100},
		{kEnd, 100, "", "Q100", 102},
		{kRetry, 0, "", "", 102},
		{kScan, 0, "", "", 102},
		{kLookup, 0, "", "", 102}}},
	Story{"PidReusedByAStrangerIsAQuit", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kEndUnseen, 100, "", "", 100},
		{kStartUnseen, 100, kOther, "", 100},
		{kRetry, 0, "", "Q100"}}},
	Story{"PidReusedByAnotherRunIsAQuitAndALaunch", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kEndUnseen, 100, "", "", 100},
		{kStartUnseen, 100, kProgram, "", 100},
		{kScan, 0, "", "Q100 L100", 100}}},
	// The lookup counts the end before it answers, even unreported.
	Story{"LookupCountsEndsFirst", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kEndUnseen, 100, "", "", 100},
		{kLookup, 0, "", "Q100"}}},
	Story{"PortLaunchesAndItsGoingQuits", "", {
		{kStartUnseen, 100, kOther},
		{kPort, 100, "", "L100", 100},
		{kPortGone, 100, "", "Q100"}}},
	// It ended before its port was looked at: it launched and quit.
	Story{"PortOfAnEndedProcessIsALaunchAndAQuit", "", {
		{kPortOfEnded, 100, "", "L100 Q100"}}},
	// Its descriptors are closed but its threads not all gone: its end
	// makes the port a launch and a quit.
	Story{"PortOfAnEndingProcessIsALaunchAndAQuitAtItsEnd", "", {
		{kStartUnseen, 100, kOther},
		{kPortOfEnding, 100},
		{kEnd, 100, "", "L100 Q100"}}},
	// A port on its way out is followed by its file, beside whatever its
	// process is to the table.
	Story{"EndingPortHolderRunsATableProgram", Line(kProgram), {
		{kStartUnseen, 100, kOther},
		{kPortOfEnding, 100},
		{kExec, 100, kProgram, "L100", 100}}},
	Story{"ForkedChildsEndingPort", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kScan, 0, "", "", 100},
		{kPortOfEnding, 101, "", "", 100},
		{kEnd, 101, "", "L101 Q101", 100}}},
	// A forked child whose port quit is still no application of the
	// table, even once orphaned and looked at again.
	Story{"OrphanAfterItsPortQuit", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kScan, 0, "", "", 100},
		{kPort, 101, "", "L101", 100},
		{kPortGone, 101, "", "Q101", 100},
		{kEnd, 100, "", "Q100", -1},
		{kTable, 0, Line(kProgram), "", -1}}},
	// A forked child whose port cannot be followed is still one.
	Story{"ForkedChildsPortNotFollowed", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kScan, 0, "", "", 100},
		{kFollowFails, 1, "", "", 100},
		{kPort, 101, "", "", 100},
		{kFollowFails, 0, "", "", 100},
		{kEnd, 100, "", "Q100", -1},
		{kTable, 0, Line(kProgram), "", -1}}},
	Story{"PidFileNamesTheApplication",
		Line(kProgram, std::string("pidfile=") + kPidFilePath), {
		{kStart, 100, kProgram},
		{kStart, 101, kProgram},
		{kWritePidFile, 100, "", "L100", 100},
		// The one it named quits before the one it names now launches.
		{kWritePidFile, 101, "", "Q100 L101", 101},
		// Emptied to be written again, it keeps the one it named.
		{kWritePidFile, 0, "", "", 101},
		{kWritePidFile, 101, "", "", 101},
		{kWritePidFile, -1, "", "Q101"}}},
	// Written before the process that has the pid now started.
	Story{"StalePidFileNamesNoNewcomer",
		Line(kProgram, std::string("pidfile=") + kPidFilePath), {
		{kWritePidFile, 100},
		{kStart, 100, kProgram},
		{kScan}}},
	Story{"TableChangeAddsAndDropsPrograms", "", {
		{kStartUnseen, 100, kProgram},
		{kStart, 101, kOther},
		{kTable, 0, Line(kProgram), "L100", 100},
		{kTable, 0, Line(kOther), "Q100 L101", 101},
		{kTable, 0, "", "Q101"}}},
	// A launch missed for want of descriptors is caught up with once a
	// followed application's end frees one: ports first, then processes.
	Story{"ShortageIsCaughtUpWithAtAQuit", Line(kProgram), {
		{kStartUnseen, 99, kOther},
		{kPort, 99, "", "L99", 99},
		{kShortage, 1, "", "", 99},
		{kStart, 100, kProgram, "", 99},
		{kStartUnseen, 101, kOther, "", 99},
		{kPort, 101, "", "", 99},
		{kShortage, 0, "", "", 99},
		{kPortGone, 99, "", "Q99 L101 L100", 100}}},
	// Still short at the catch-up: the next end brings it back.
	Story{"ShortageLastingThroughACatchUp", Line(kProgram), {
		{kStart, 99, kProgram, "L99", 99},
		{kStart, 98, kProgram, "L98", 99},
		{kShortage, 1, "", "", 99},
		{kStart, 100, kProgram, "", 99},
		{kEnd, 99, "", "Q99", 98},
		{kShortage, 0, "", "", 98},
		{kEnd, 98, "", "Q98 L100", 100}}},
	// The quit's catch-up looks at every process, the one whose end it
	// was among them, while that pid waits for another look: the look
	// that found the end goes on once the quit is handled, not inside
	// it.
	Story{"CatchUpAtTheQuitOfAPidWaitingForALook",
		Line(kProgram, std::string("pidfile=") + kPidFilePath), {
		{kStart, 100, kProgram},
		{kWritePidFile, 100, "", "L100", 100},
		{kWritePidFile, 0, "", "", 100},
		{kShortage, 1, "", "", 100},
		{kStart, 105, kProgram, "", 100},
		{kShortage, 0, "", "", 100},
		{kEndUnseen, 100, "", "", 100},
		{kStartUnseen, 100, kProgram, "", 100},
		{kWritePidFile, 100, "", "Q100 L100", 100},
		{kRetry, 0, "", "", 100}}},
	Story{"CatchUpAtTheQuitOfAPidNowAForkedChild", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kStart, 101, kProgram, "L101", 100},
		{kShortage, 1, "", "", 100},
		{kStart, 105, kProgram, "", 100},
		{kShortage, 0, "", "", 100},
		{kEndUnseen, 100, "", "", 100},
		{kFork, 100, "", "", 100, 101},
		{kRetry, 0, "", "Q100 L105", 101},
		{kScan, 0, "", "", 101},
		{kExec, 100, kProgram, "L100", 101}}},
	Story{"CatchUpFindsAForkedChildUnchanged", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kScan, 0, "", "", 100},
		{kStart, 102, kProgram, "L102", 100},
		{kShortage, 1, "", "", 100},
		{kStart, 105, kProgram, "", 100},
		{kShortage, 0, "", "", 100},
		{kEnd, 100, "", "Q100 L105", 102},
		{kEnd, 102, "", "Q102", 105}}}),
	[](const testing::TestParamInfo<Story>& named) {
		return std::string(named.param.name);
	});
