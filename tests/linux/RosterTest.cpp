// The roster's notices of launches and quits against real processes: which
// process is the team, and when its end is seen.
#include "Watcher.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "linux/app/Services.h"
#include "linux/support/FileDescriptor.h"


TEST_F(RosterTest, NoticesFollowLaunchQuitAndQuickRelaunch)
{
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t first = -1, second = -1;

	Play(watcher, [&] {
		first = StartNetserver();
		EXPECT_EQ(be_roster->TeamFor(kNetserverSignature), first);
		status_t status;
		BMessenger netserver(nullptr, first, &status);
		EXPECT_EQ(status, B_OK);
		netserver.SendMessage(B_QUIT_REQUESTED);
		WaitFor([&] { return BPrivate::Process::Open(first) == nullptr; });
		second = StartNetserver();
		Signal(second, SIGKILL);
		WaitFor([&] { return watcher.Notices(kNetserverSignature).size() >= 4; });
	});

	ExpectNotices(watcher.Notices(kNetserverSignature), {
		{B_SOME_APP_LAUNCHED, first}, {B_SOME_APP_QUIT, first},
		{B_SOME_APP_LAUNCHED, second}, {B_SOME_APP_QUIT, second}});
	EXPECT_EQ(be_roster->TeamFor(kNetserverSignature), -1);
	// The flags its executable states. The second may be seen only once it
	// has ended, when its executable is out of reach: default flags then.
	std::vector<Received> notices = watcher.Notices(kNetserverSignature);
	ASSERT_GE(notices.size(), 2u);
	EXPECT_EQ(notices[0].flags, B_MULTIPLE_LAUNCH | B_BACKGROUND_APP);
	EXPECT_EQ(notices[1].flags, B_MULTIPLE_LAUNCH | B_BACKGROUND_APP);
}


TEST_F(RosterTest, TeamOutlivesItsPortUntilItsProcessEnds)
{
	// As when net_server removes its port on the way out and then takes a
	// while to exit: it has quit, but its team has not ended.
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t netserver = -1;

	Play(watcher, [&] {
		netserver = StartNetserver();
		WaitFor([&] { return !watcher.Notices(kNetserverSignature).empty(); });
		Signal(netserver, SIGSTOP);
		unlink(PortOf(netserver).c_str());
		WaitFor([&] { return watcher.Notices(kNetserverSignature).size() >= 2; });
		team_info info;
		EXPECT_EQ(get_team_info(netserver, &info), B_OK);
		Signal(netserver, SIGKILL);
		Reap(netserver);
		std::erase(fSpawned, netserver);
		EXPECT_NE(get_team_info(netserver, &info), B_OK);
	});

	ExpectNotices(watcher.Notices(kNetserverSignature),
		{{B_SOME_APP_LAUNCHED, netserver}, {B_SOME_APP_QUIT, netserver}});
}


// Once an application's process has ended, nothing of it is held, whether
// the end was its quit or came after it: the daemon never asks about a
// net_server that quit again.
TEST_F(RosterTest, EndedTeamIsLetGoOfThoughItsIdIsNeverAskedAbout)
{
	struct Way {
		const char* name;
		bool portGoesFirst;  // it quits, and only then does its process end
	};
	const Way ways[] = {{"killed", false}, {"port removed, then killed", true}};
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	std::vector<pid_t> netservers;

	Play(watcher, [&] {
		size_t held = PidDescriptors();
		for (const Way& way : ways) {
			SCOPED_TRACE(way.name);
			pid_t netserver = StartNetserver();
			netservers.push_back(netserver);
			size_t notices = 2 * netservers.size();
			WaitFor([&] {
				return watcher.Notices(kNetserverSignature).size()
					== notices - 1;
			});
			if (way.portGoesFirst) {
				Signal(netserver, SIGSTOP);
				unlink(PortOf(netserver).c_str());
				WaitFor([&] {
					return watcher.Notices(kNetserverSignature).size()
						== notices;
				});
			}
			Signal(netserver, SIGKILL);
			Reap(netserver);
			std::erase(fSpawned, netserver);
			WaitFor([&] {
				return watcher.Notices(kNetserverSignature).size() == notices;
			});
			EXPECT_TRUE(WaitFor([&] { return PidDescriptors() <= held; }))
				<< PidDescriptors() << " pidfds held, " << held << " before";
		}
	});

	ASSERT_EQ(netservers.size(), 2u);
	ExpectNotices(watcher.Notices(kNetserverSignature), {
		{B_SOME_APP_LAUNCHED, netservers[0]}, {B_SOME_APP_QUIT, netservers[0]},
		{B_SOME_APP_LAUNCHED, netservers[1]}, {B_SOME_APP_QUIT, netservers[1]}});
}


TEST_F(RosterTest, ForkedChildIsNoLaunch)
{
	// The test program itself is named by the table; a child it forks runs
	// the same executable without having launched it.
	char self[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	ASSERT_GT(length, 0);
	self[length] = '\0';
	const char* signature = "application/x-vnd.test-self";
	Write("beos/etc/app_signatures", std::string(signature) + " " + self + "\n");
	int opened[2], release[2];
	ASSERT_EQ(pipe2(opened, O_CLOEXEC), 0);
	ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));

	pid_t child = -1;
	int status = -1;
	Play(watcher, [&] {
		child = fork();
		if (child == 0) {
			// Opening its executable makes the roster look at it, whichever
			// way it learns of the table's programs being used; it stays
			// until it is let go.
			char byte = 0;
			int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
			if (file < 0 || close(file) != 0 || close(release[1]) != 0
				|| write(opened[1], &byte, 1) != 1
				|| read(release[0], &byte, 1) != 0)
				_exit(1);
			_exit(0);
		}
		ASSERT_GT(child, 0);
		close(opened[1]);
		close(release[0]);
		char byte;
		EXPECT_EQ(read(opened[0], &byte, 1), 1);
		// Once the lookup answers, the roster has handled the child's use of
		// its executable: it has looked at the child, which still runs.
		be_roster->TeamFor(signature);
		close(release[1]);
		EXPECT_EQ(waitpid(child, &status, 0), child);
		close(opened[0]);
	});

	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	// Other runs of the test program, started meanwhile, are launches.
	for (const Received& notice : watcher.Notices(signature))
		EXPECT_NE(notice.team, child);
}


TEST_F(RosterTest, OrphanedForkedChildIsNotTheTeam)
{
	// A shell named by the table: a subshell it forks runs the same
	// executable without having launched it, and outlives its parent.
	const char* signature = "application/x-vnd.test-shell";
	std::string shell = InstallForeignProgram(signature, "/bin/sh", "shell");
	std::string hold = Path("hold"), childFile = Path("child");
	ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t parent = -1, child = -1, second = -1;

	Play(watcher, [&] {
		parent = Spawn({shell, "-c", "{ read line < " + hold + "; } & echo $! > "
			+ childFile + "; wait"});
		ASSERT_TRUE(WaitFor([&] { return Read("child").size() > 1; }));
		child = std::stoi(Read("child"));
		// The parent's launch seen first: a scan that found both at once
		// would tell them apart by pid alone, which wraps.
		ASSERT_TRUE(WaitFor([&] {
			return watcher.Notices(signature).size() >= 1; }));
		// Launched after the child was forked: once its launch is seen, the
		// child has been looked at while its parent ran.
		second = Spawn({shell, "-c", "read line < " + hold});
		WaitFor([&] { return watcher.Notices(signature).size() >= 2; });
		Signal(parent, SIGKILL);
		Reap(parent);
		WaitFor([&] { return watcher.Notices(signature).size() >= 3; });
		EXPECT_EQ(be_roster->TeamFor(signature), second);
	});
	if (child > 0)
		Signal(child, SIGKILL);

	ExpectNotices(watcher.Notices(signature), {{B_SOME_APP_LAUNCHED, parent},
		{B_SOME_APP_LAUNCHED, second}, {B_SOME_APP_QUIT, parent}});
}


// The launch is seen only after the net_server has ended and been reaped:
// it still launched, and then it quit.
TEST_F(RosterTest, LaunchAndQuitUnseenWhileTheyHappenAreBothNoticed)
{
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t netserver = -1;

	Play(watcher, [&] {
		{
			// The platform thread waits for this lock to handle events.
			std::lock_guard<std::recursive_mutex> looksAway(
				BPrivate::Services::Current()->dispatcher.Lock());
			netserver = StartNetserver();
			Signal(netserver, SIGKILL);
			Reap(netserver);
			std::erase(fSpawned, netserver);
		}
		WaitFor([&] { return watcher.Notices(kNetserverSignature).size() >= 2; });
	});

	ExpectNotices(watcher.Notices(kNetserverSignature),
		{{B_SOME_APP_LAUNCHED, netserver}, {B_SOME_APP_QUIT, netserver}});
	// The id handed out answers as an ended team.
	team_info info;
	EXPECT_EQ(get_team_info(netserver, &info), B_BAD_TEAM_ID);
}


// More happens in the port folder than its event queue holds while the
// roster looks away: the launch whose events were dropped is still seen,
// with no signature table's folder there to watch.
TEST_F(RosterTest, LaunchLostToAFullEventQueueIsNoticed)
{
	std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
	int queued = 0;
	ASSERT_TRUE(limit >> queued);
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t netserver = -1;

	Play(watcher, [&] {
		{
			// The platform thread waits for this lock to read events.
			std::lock_guard<std::recursive_mutex> looksAway(
				BPrivate::Services::Current()->dispatcher.Lock());
			// A file made and removed: two events, which are not merged.
			std::string file = BPrivate::PortFolderPath() + "/filler";
			for (int i = 0; i < queued; i++) {
				BPrivate::FileDescriptor made(open(file.c_str(),
					O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
				ASSERT_TRUE(made.IsValid());
				ASSERT_EQ(unlink(file.c_str()), 0);
			}
			netserver = StartNetserver();
		}
		WaitFor([&] { return !watcher.Notices(kNetserverSignature).empty(); });
		EXPECT_EQ(be_roster->TeamFor(kNetserverSignature), netserver);
	});

	ExpectNotices(watcher.Notices(kNetserverSignature),
		{{B_SOME_APP_LAUNCHED, netserver}});
}
