// The roster's tracker against stories: each step changes the world and
// reports it as its source would, and the notices it leads to and the
// answer of TeamFor afterwards are compared with the story's. Nothing
// runs and no time passes but the story's.
#include <gtest/gtest.h>

#include <AppDefs.h>

#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include "StoryWorld.h"
#include "linux/roster/tracker/Tracker.h"

using namespace BPrivate;

namespace {

const char* const kSignature = "application/x-vnd.test-app";
const char* const kProgram = "/bin/app";
const char* const kOther = "/bin/other";
const char* const kPidFilePath = "/run/app.pid";
// In a table, the names of the users of OtherUsers().
const char* const kNamed = "@named";
const char* const kStrangerName = "@stranger";

enum Action {
	kStart,         // `pid` starts running `text`, reported by its program's
	                // events
	kStartUnseen,   // the same without an event: only a look finds it
	kStartStranger, // as kStart, as a user not seen here
	kStartNamed,    // as kStart, as a user that a user= story's table names
	kStartRootUnreadable,      // as kStartUnseen, as root, and which file
	                           // it runs may not be read, as by a daemon
	                           // that is not root
	kStartStrangerUnreadable,  // the same, as a user not seen here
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
	kTogether,      // the steps up to the next kTogether are reported
	                // without the tracker running between them: it runs
	                // at that step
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
	// The pids said to run the program as a user that the table does not
	// name, and, as "PID (NAME)", root's processes whose program may not
	// be read said under a table program's name, in order.
	std::string said = "";
	// The pids said to be second servers of the signature, in order.
	std::string seconds = "";
};

struct Story {
	const char* name;
	std::string table;
	std::vector<Step> steps;
	// Whether the steps say which pids are said to be second servers.
	bool saysSeconds = false;
};

void
PrintTo(const Story& story, std::ostream* os)
{
	*os << story.name;
}


// Two users besides root and this process's: `stranger`, whom no table
// names but those that say so, and `named`, whom the user= stories' tables
// name; without their names where the user database has no two such
// users.
struct OtherUsers {
	std::string strangerName;
	uid_t stranger = 0;
	std::string namedName;
	uid_t named = 0;
};


const OtherUsers&
Users()
{
	static const OtherUsers users = [] {
		OtherUsers found;
		found.stranger = geteuid() == 0 ? 65534 : geteuid() + 1;
		for (const char* name : {"nobody", "daemon", "bin", "sys"}) {
			passwd* entry = getpwnam(name);
			if (entry == nullptr || entry->pw_uid == 0
				|| entry->pw_uid == geteuid())
				continue;
			if (found.strangerName.empty()) {
				found.strangerName = name;
				found.stranger = entry->pw_uid;
			} else if (found.namedName.empty()
				&& entry->pw_uid != found.stranger) {
				found.namedName = name;
				found.named = entry->pw_uid;
			}
		}
		return found;
	}();
	return users;
}


// The table's text with the users' names in place of kNamed and
// kStrangerName.
std::string
WithUserNames(std::string text)
{
	for (auto [mark, name] : {std::pair{kNamed, Users().namedName},
			std::pair{kStrangerName, Users().strangerName}}) {
		for (size_t at = text.find(mark); at != std::string::npos;
				at = text.find(mark))
			text.replace(at, strlen(mark), name);
	}
	return text;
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
		table->Parse(WithUserNames(text), "app_signatures");
		EXPECT_TRUE(table->Problems().empty()) << text;
		// What the table's application is bound with.
		fScope = table->IsEmpty() ? MemoryScope::kProcess
			: table->Entries().front().memory;
		Facts::TableChanged fact{table, {}, {}};
		for (const SignatureTable::Entry& entry : table->Entries()) {
			fact.files.insert(fWorld.IdOf(std::string(entry.executable)));
			fact.names.insert(ProcessName(entry.executable));
		}
		fTracker.Post(fact);
	}

	void ReportPort(Facts::PortAppeared::How how, const std::string& file)
	{
		fTracker.Post(Facts::PortAppeared{how, file, fWorld.PortNameOf(file),
			nullptr});
	}

	void ReportRun(pid_t pid, bool opened, bool closed)
	{
		fTracker.Post(Facts::ProgramRun{pid, opened, closed});
	}

	void Play(const Step& step)
	{
		uid_t self = geteuid();
		switch (step.action) {
			case kStart:
			case kStartStranger:
			case kStartNamed:
				fWorld.Start(step.pid, step.text, step.text + " --serve",
					step.action == kStart ? self
						: step.action == kStartStranger ? Users().stranger
						: Users().named);
				ReportRun(step.pid, true, false);
				break;
			case kStartUnseen:
				fWorld.Start(step.pid, step.text, step.text + " --serve", self);
				break;
			case kStartRootUnreadable:
			case kStartStrangerUnreadable:
				fWorld.Start(step.pid, step.text, step.text + " --serve",
					step.action == kStartRootUnreadable ? 0
						: Users().stranger)->unreadable = true;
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
				fTracker.Post(Facts::ScanDue{fWorld.NewProcesses()});
				break;
			}
			case kRetry:
				fTracker.Post(Facts::FollowedDue{});
				break;
			case kLookup:
				fTracker.Post(Facts::LookupDue{});
				break;
			case kPort:
			{
				std::shared_ptr<Being> owner = fWorld.Running(step.pid);
				fPorts[step.pid] = fWorld.MakePort(step.pid, owner->startTime,
					kSignature);
				ReportPort(Facts::PortAppeared::kMade, fPorts[step.pid]);
				break;
			}
			case kPortOfEnded:
				fPorts[step.pid] = fWorld.MakePort(step.pid, 1, kSignature);
				ReportPort(Facts::PortAppeared::kMade, fPorts[step.pid]);
				break;
			case kPortOfEnding:
			{
				std::shared_ptr<Being> owner = fWorld.Running(step.pid);
				owner->holdsPort = false;
				fPorts[step.pid] = fWorld.MakePort(step.pid, owner->startTime,
					kSignature);
				ReportPort(Facts::PortAppeared::kBound, fPorts[step.pid]);
				break;
			}
			case kPortGone:
			{
				PortName name = fWorld.PortNameOf(fPorts[step.pid]);
				fWorld.RemovePort(fPorts[step.pid]);
				fTracker.Post(Facts::PortGone{fPorts[step.pid], name});
				break;
			}
			case kWritePidFile:
				fWorld.WritePidFile(kPidFilePath, step.pid);
				fTracker.Post(Facts::PidFilesChanged{});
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
			case kTogether:
				fTogether = !fTogether;
				break;
		}
		if (!fTogether)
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

	std::string TakeSaid()
	{
		std::string text;
		for (const StoryWorld::OtherUser& said : fWorld.OtherUsersSaid()) {
			EXPECT_EQ(said.executable, kProgram);
			EXPECT_EQ(said.user, Users().stranger);
			text += std::string(text.empty() ? "" : " ")
				+ std::to_string(said.pid);
		}
		fWorld.OtherUsersSaid().clear();
		for (const StoryWorld::Unreadable& said : fWorld.UnreadablesSaid()) {
			text += std::string(text.empty() ? "" : " ")
				+ std::to_string(said.pid) + " (" + said.name + ")";
		}
		fWorld.UnreadablesSaid().clear();
		return text;
	}

	std::string TakeSeconds()
	{
		std::string text;
		for (pid_t pid : fWorld.SecondsSaid())
			text += std::string(text.empty() ? "" : " ") + std::to_string(pid);
		fWorld.SecondsSaid().clear();
		return text;
	}

	StoryWorld fWorld;
	Tracker fTracker;
	std::map<pid_t, std::string> fPorts;
	MemoryScope fScope = MemoryScope::kProcess;
	bool fTogether = false;
};

}


TEST_P(TrackerTest, FollowsTheStory)
{
	const Story& story = GetParam();
	bool namesUsers = story.table.find('@') != std::string::npos;
	for (const Step& step : story.steps) {
		namesUsers = namesUsers || step.action == kStartNamed
			|| (step.action == kTable
				&& step.text.find('@') != std::string::npos);
	}
	if (namesUsers && Users().namedName.empty())
		GTEST_SKIP() << "the user database has no two users to play others";
	fTracker.Post(Facts::PortsLost{});
	SetTable(story.table);
	fTracker.Run();
	EXPECT_EQ(TakeNotices(), "");

	for (size_t i = 0; i < story.steps.size(); i++) {
		const Step& step = story.steps[i];
		SCOPED_TRACE("after step " + std::to_string(i));
		Play(step);
		// The ports that appeared before the tracker ran are proven
		// together.
		EXPECT_LE(fWorld.TakeProofRuns(), 1);
		EXPECT_EQ(TakeNotices(), step.notices);
		EXPECT_EQ(TakeSaid(), step.said);
		std::string seconds = TakeSeconds();
		if (story.saysSeconds) {
			EXPECT_EQ(seconds, step.seconds);
		}
		team_id team = fTracker.TeamFor(kSignature);
		EXPECT_EQ(team, step.team);
		// Bound with the memory scope of the table's line.
		if (team != -1) {
			EXPECT_EQ(fWorld.BoundScope(team), fScope);
		}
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
		{kStartStranger, 101, kProgram, "", -1, 0, "101"},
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
		// A third run is left unannounced until one of the two quits.
		{kExec, 100, kProgram, "", 101},
		{kEnd, 101, "", "Q101 L100", 105}}},
	Story{"CatchUpFindsAForkedChildUnchanged", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kScan, 0, "", "", 100},
		{kStart, 102, kProgram, "L102", 100},
		{kShortage, 1, "", "", 100},
		{kStart, 105, kProgram, "", 100},
		{kShortage, 0, "", "", 100},
		{kEnd, 100, "", "Q100 L105", 102},
		{kEnd, 102, "", "Q102", 105}}},
	// A line whose team holds the memory of its process tree: a fork in
	// the tree is a forked child, an exec in it (a child's, a grandchild's
	// through a forked child of a member) runs the program as a member of
	// the tree, neither launched.
	Story{"TreeForksAndExecsAreNoLaunch", Line(kProgram, "memory=tree"), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kScan, 0, "", "", 100},
		{kExec, 101, kProgram, "", 100},
		{kFork, 102, "", "", 100, 101},
		{kScan, 0, "", "", 100},
		{kExec, 102, kProgram, "", 100},
		{kRetry, 0, "", "", 100},
		{kTable, 0, Line(kProgram, "memory=tree"), "", 100},
		// One that runs something else leaves the tree.
		{kExec, 102, kOther, "", 100},
		{kExec, 102, kProgram, "", 100},
		{kEnd, 101, "", "", 100},
		{kEnd, 100, "", "Q100"}}},
	// What is left of a tree is never a new application, not when its
	// members run the program again or exec more of it; a server started
	// afresh is.
	Story{"TreeOutlivesItsApplication", Line(kProgram, "memory=tree"), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kExec, 101, kProgram, "", 100},
		{kEnd, 100, "", "Q100", -1},
		{kRetry, 0, "", "", -1},
		{kExec, 101, kProgram, "", -1},
		{kFork, 102, "", "", -1, 101},
		{kExec, 102, kProgram, "", -1},
		{kTable, 0, Line(kProgram, "memory=tree"), "", -1},
		{kScan, 0, "", "", -1},
		{kLookup, 0, "", "", -1},
		{kStart, 103, kProgram, "L103", 103},
		{kEnd, 101, "", "", 103},
		{kEnd, 102, "", "", 103}}},
	// A member's pid taken by a server started afresh: that one is no
	// member.
	Story{"MembersPidTakenByANewServer", Line(kProgram, "memory=tree"), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kExec, 101, kProgram, "", 100},
		{kEndUnseen, 101, "", "", 100},
		{kStartUnseen, 101, kProgram, "", 100},
		{kScan, 0, "", "L101", 100},
		{kEnd, 100, "", "Q100", 101}}},
	// A member seen before its tree's application, as when pids wrapped
	// round: the application it descends from makes it one all the same.
	Story{"MemberSeenBeforeItsApplication", Line(kProgram, "memory=tree"), {
		{kStartUnseen, 200, kProgram, "", -1},
		{kFork, 150, "", "", -1, 200},
		{kExec, 150, kProgram, "", -1},
		{kScan, 0, "", "L200", 200},
		{kEnd, 200, "", "Q200", -1}}},
	// Without memory=tree, an exec in the tree is an application.
	// Of one signature, the one watched and a second are announced; the
	// runs beyond them are said and left unannounced, and the oldest that
	// still runs takes the place of one that quits, said no more.
	Story{"RunsBeyondTheSecondAreLeftUnannounced", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kStart, 101, kProgram, "L101", 100, 0, "", "101"},
		{kStart, 102, kProgram, "", 100, 0, "", "102"},
		{kStart, 103, kProgram, "", 100, 0, "", "103"},
		{kRetry, 0, "", "", 100},
		{kScan, 0, "", "", 100},
		{kLookup, 0, "", "", 100},
		{kEndUnseen, 102, "", "", 100},
		{kEnd, 101, "", "Q101 L103", 100},
		{kEnd, 100, "", "Q100", 103},
		{kStart, 104, kProgram, "L104", 103, 0, "", "104"}}, true},
	// A pid left unannounced that goes to another run is that run, said
	// again; to another program, nothing: no run takes a quit one's place.
	Story{"UnannouncedRunsPidTakenAgain", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kStart, 101, kProgram, "L101", 100, 0, "", "101"},
		{kStart, 102, kProgram, "", 100, 0, "", "102"},
		{kEndUnseen, 102, "", "", 100},
		{kStartUnseen, 102, kProgram, "", 100},
		{kScan, 0, "", "", 100, 0, "", "102"},
		{kEndUnseen, 102, "", "", 100},
		{kStartUnseen, 102, kOther, "", 100},
		{kScan, 0, "", "", 100},
		{kEnd, 101, "", "Q101", 100}}, true},
	// Applications of ports each launch their own, and are all announced.
	Story{"SecondPortsAreAnnounced", "", {
		{kStartUnseen, 100, kOther},
		{kPort, 100, "", "L100", 100},
		{kStartUnseen, 101, kOther, "", 100},
		{kPort, 101, "", "L101", 100},
		{kStartUnseen, 102, kOther, "", 100},
		{kPort, 102, "", "L102", 100}}, true},
	Story{"ExecInTheTreeOfAProcessLine", Line(kProgram), {
		{kStart, 100, kProgram, "L100", 100},
		{kFork, 101, "", "", 100, 100},
		{kExec, 101, kProgram, "L101", 100},
		{kFork, 102, "", "", 100, 101},
		// A third run, left unannounced until one of the two quits.
		{kExec, 102, kProgram, "", 100},
		{kEnd, 100, "", "Q100 L102", 101}}},
	// A user that the line names runs applications of it; another user is
	// said once for each of its processes, and not announced.
	Story{"NamedUsersProcessIsAnApplication",
		Line(kProgram, std::string("user=") + kNamed), {
		{kStartNamed, 100, kProgram, "L100", 100},
		{kStartStranger, 101, kProgram, "", 100, 0, "101"},
		{kScan, 0, "", "", 100},
		{kRetry, 0, "", "", 100},
		{kTable, 0, Line(kProgram, std::string("user=") + kNamed), "", 100},
		{kEnd, 100, "", "Q100"}}},
	Story{"OtherUsersProcessIsSaidOnce", Line(kProgram), {
		{kStartStranger, 101, kProgram, "", -1, 0, "101"},
		{kRetry},
		{kScan},
		{kTable, 0, Line(kProgram)},
		// Its forked child is nothing to say.
		{kFork, 102, "", "", -1, 101},
		{kScan},
		// A newcomer with its pid is said again.
		{kEndUnseen, 101},
		{kStartStranger, 101, kProgram, "", -1, 0, "101"},
		// Once the table names its user, it is an application.
		{kTable, 0, Line(kProgram, std::string("user=") + kStrangerName),
			"L101", 101}}},
	// Another user's process that a pattern does not take is nothing to
	// say; one that it takes is said.
	Story{"OtherUsersProcessByPattern", Line(kProgram, "match=--serve$"), {
		{kStartStranger, 101, kProgram, "", -1, 0, "101"},
		{kExec, 101, kOther},
		{kExec, 101, kProgram, "", -1, 0, "101"}}},
	Story{"NamedUsersPidFileNamesItsServer",
		Line(kProgram, std::string("pidfile=") + kPidFilePath + " user="
			+ kNamed), {
		{kStartNamed, 100, kProgram},
		{kFork, 101, "", "", -1, 100},
		{kEndUnseen, 100},
		{kScan},
		{kWritePidFile, 101, "", "L101", 101},
		{kWritePidFile, -1, "", "Q101"}}},
	Story{"OtherUsersPidFileMakesItsServerSaid",
		Line(kProgram, std::string("pidfile=") + kPidFilePath), {
		{kStartStranger, 100, kProgram},
		{kFork, 101, "", "", -1, 100},
		{kEndUnseen, 100},
		{kWritePidFile, 101, "", "", -1, 0, "101"},
		{kWritePidFile, 101}}},
	// Root's process whose program may not be read is told by its name
	// alone: one under a table program's name is said once, however often
	// it is looked at, and not announced; one under another name, or
	// another user's, is nothing to say; a newcomer with the pid is said
	// again.
	Story{"RootsUnreadableProcessIsSaidOnce", Line(kProgram), {
		{kStartRootUnreadable, 100, kProgram},
		{kScan, 0, "", "", -1, 0, "100 (app)"},
		{kScan},
		{kRetry},
		{kLookup},
		{kTable, 0, Line(kProgram)},
		{kStartRootUnreadable, 101, kOther},
		{kStartStrangerUnreadable, 102, kProgram},
		{kScan},
		{kTable, 0, Line(kProgram) + Line(kOther), "", -1, 0, "101 (other)"},
		{kEndUnseen, 100},
		{kRetry},
		{kStartRootUnreadable, 100, kProgram},
		{kScan, 0, "", "", -1, 0, "100 (app)"}}},
	// The pid taken by another before the end was seen, and by one whose
	// program can be read.
	Story{"RootsUnreadablePidTakenAgain", Line(kProgram), {
		{kStartRootUnreadable, 100, kProgram},
		{kScan, 0, "", "", -1, 0, "100 (app)"},
		{kEndUnseen, 100},
		{kStartRootUnreadable, 100, kProgram},
		{kRetry, 0, "", "", -1, 0, "100 (app)"},
		{kEndUnseen, 100},
		{kStartUnseen, 100, kProgram},
		{kRetry, 0, "", "L100", 100}}},
	// Ports that appear together are proven together, each as itself, and
	// announced in the order they appeared.
	Story{"PortsThatAppearTogether", Line(kOther), {
		{kStartUnseen, 100, kProgram},
		{kStartUnseen, 101, kProgram},
		{kStartUnseen, 102, kProgram},
		{kStartStranger, 103, kProgram},
		{kTogether},
		{kPort, 100},
		{kPortOfEnded, 104},
		{kPort, 103},
		{kPortOfEnding, 102},
		{kPort, 101},
		{kTogether, 0, "", "L100 L104 Q104 L101", 100},
		{kEnd, 102, "", "L102 Q102", 100},
		{kPortGone, 100, "", "Q100", 101},
		{kEnd, 101, "", "Q101"}}},
	// Naming a user does not let it aim the roster with a port.
	Story{"NamedUsersPortIsRefused",
		Line(kProgram, std::string("user=") + kNamed), {
		{kStartNamed, 100, kOther},
		{kPort, 100},
		{kScan},
		{kPortGone, 100}}}),
	[](const testing::TestParamInfo<Story>& named) {
		return std::string(named.param.name);
	});


// Copies by the thousand cost a few looks each, wherever they are in their
// lives: the roster holds and announces two, and looks at the others only
// when their own events name them or one of the two quits.
TEST(TrackerCrowdTest, CopiesCostLooksInProportion)
{
	const pid_t kFirst = 1000;
	const int kCopies = 2000;
	const int kLooksEach = 8;
	StoryWorld world;
	Tracker tracker(world);
	auto table = std::make_shared<SignatureTable>();
	table->Parse(Line(kProgram), "app_signatures");
	tracker.Post(Facts::TableChanged{table, {world.IdOf(kProgram)},
		{ProcessName(kProgram)}});
	tracker.Run();
	auto run = [&](pid_t pid, bool opened, bool closed) {
		tracker.Post(Facts::ProgramRun{pid, opened, closed});
		tracker.Run();
	};

	for (pid_t pid = kFirst; pid < kFirst + kCopies; pid++) {
		world.Start(pid, kProgram, "/bin/app --serve", geteuid());
		run(pid, true, false);
	}
	EXPECT_LE(world.TakeLooks(), kLooksEach * kCopies);
	EXPECT_EQ(world.Notices().size(), 2u);
	EXPECT_EQ(world.Followed(), 2u);
	EXPECT_EQ(world.SecondsSaid().size(), size_t(kCopies - 1));
	EXPECT_EQ(tracker.TeamFor(kSignature), kFirst);

	// Looks at what is followed pass the others by.
	tracker.Post(Facts::FollowedDue{});
	tracker.Run();
	EXPECT_LE(world.TakeLooks(), kLooksEach * 2);

	// They end, the oldest first: each end of an announced one announces
	// the next, and the others' ends are their own closes.
	world.Notices().clear();
	for (pid_t pid = kFirst; pid < kFirst + kCopies; pid++) {
		for (const Fact& end : world.End(pid))
			tracker.Post(end);
		run(pid, false, true);
	}
	EXPECT_LE(world.TakeLooks(), kLooksEach * kCopies);
	EXPECT_EQ(world.Notices().size(), size_t(2 * kCopies - 2));
	EXPECT_EQ(world.Followed(), 0u);
	EXPECT_EQ(tracker.TeamFor(kSignature), -1);
	EXPECT_EQ(world.SecondsSaid().size(), size_t(kCopies - 1));
}
