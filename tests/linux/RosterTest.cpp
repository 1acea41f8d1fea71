// The roster, ports and the application loop against real processes.
#include "Watcher.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <fstream>
#include <future>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <sys/timerfd.h>
#include <unistd.h>

#include "linux/app/Services.h"
#include "linux/process/ProcessList.h"
#include "linux/roster/AppLookup.h"


namespace {

// Sends "junk" with a descriptor along, as SCM_RIGHTS.
void
SendDescriptor(int socket, const sockaddr_un& address, int passed)
{
	char data[] = "junk";
	iovec vector = {data, sizeof(data)};
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
	msghdr header = {};
	header.msg_name = const_cast<sockaddr_un*>(&address);
	header.msg_namelen = sizeof(address);
	header.msg_iov = &vector;
	header.msg_iovlen = 1;
	header.msg_control = control;
	header.msg_controllen = sizeof(control);
	cmsghdr* item = CMSG_FIRSTHDR(&header);
	item->cmsg_level = SOL_SOCKET;
	item->cmsg_type = SCM_RIGHTS;
	item->cmsg_len = CMSG_LEN(sizeof(int));
	memcpy(CMSG_DATA(item), &passed, sizeof(int));
	ASSERT_GT(sendmsg(socket, &header, 0), 0);
}


// Returns once a tick of the application's message runners (of this
// interval) has fallen due since the call, and every tick due is queued.
void
WaitForTicksQueued(bigtime_t interval)
{
	// Started now with their interval, it expires after one of theirs.
	BPrivate::FileDescriptor timer(timerfd_create(CLOCK_MONOTONIC,
		TFD_CLOEXEC));
	itimerspec once = {};
	once.it_value.tv_sec = interval / 1000000;
	once.it_value.tv_nsec = (interval % 1000000) * 1000;
	ASSERT_EQ(timerfd_settime(timer.Get(), 0, &once, nullptr), 0);
	uint64_t expirations;
	ASSERT_EQ(read(timer.Get(), &expirations, sizeof(expirations)), 8);

	BPrivate::Services* services = BPrivate::Services::Current();
	EXPECT_TRUE(BootVolumeTest::WaitFor([services] {
		std::lock_guard<std::recursive_mutex> guard(
			services->dispatcher.Lock());
		for (const auto& [token, runner] : services->runners) {
			pollfd due = {runner->timer.Get(), POLLIN, 0};
			if (poll(&due, 1, 0) != 0)
				return false;
		}
		return true;
	}));
}


// How many pidfds this process holds.
size_t
PidDescriptors()
{
	size_t count = 0;
	for (const auto& entry : std::filesystem::directory_iterator(
			"/proc/self/fd")) {
		std::error_code error;
		if (std::filesystem::read_symlink(entry.path(), error)
				== "anon_inode:[pidfd]")
			count++;
	}
	return count;
}

}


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


TEST_F(RosterTest, ProgramsNamedByTheTableAreApplications)
{
	const char* signature = "application/x-vnd.test-foreign";
	std::string program = InstallForeignProgram(signature);
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t foreign = -1;

	Play(watcher, [&] {
		foreign = Spawn({program, "30"});
		WaitFor([&] { return !watcher.Notices(signature).empty(); });
		EXPECT_EQ(be_roster->TeamFor(signature), foreign);
		// It has no port: a quit request reaches it as SIGTERM.
		status_t status;
		BMessenger target(signature, -1, &status);
		EXPECT_EQ(status, B_OK);
		EXPECT_EQ(target.SendMessage(B_QUIT_REQUESTED), B_OK);
		WaitFor([&] { return watcher.Notices(signature).size() >= 2; });
	});

	ExpectNotices(watcher.Notices(signature),
		{{B_SOME_APP_LAUNCHED, foreign}, {B_SOME_APP_QUIT, foreign}});
	// An executable without resources: the default flags.
	for (const Received& notice : watcher.Notices(signature))
		EXPECT_EQ(notice.flags, B_MULTIPLE_LAUNCH);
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


TEST_F(RosterTest, PortTakesOnlyWellFormedMessagesFromItsOwnUser)
{
	Watcher watcher;
	std::string port = PortOf(getpid());
	ASSERT_FALSE(port.empty());
	struct stat st;
	ASSERT_EQ(stat(port.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	// Root can play another user, where that user can reach send-message.
	std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody",
		"--regid=nogroup", "--clear-groups", SEND_MESSAGE_PATH};
	std::vector<std::string> probe = asNobody;
	probe.push_back("--probe");
	bool otherUser = geteuid() == 0 && Run(probe) == 2;

	Play(watcher, [&] {
		int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		ASSERT_LT(port.size(), sizeof(address.sun_path));
		strcpy(address.sun_path, port.c_str());
		std::string garbage[] = {"", "junk", std::string(100000, 'x'),
			std::string("FMSG\0\0\0\0", 8)};
		for (const std::string& datagram : garbage)
			sendto(fd, datagram.data(), datagram.size(), 0,
				reinterpret_cast<sockaddr*>(&address), sizeof(address));
		// A descriptor passed along is closed by the port: the pipe's
		// reader sees its end once no writer is left.
		int ends[2];
		ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
		SendDescriptor(fd, address, ends[1]);
		close(ends[1]);
		pollfd end = {ends[0], POLLIN, 0};
		EXPECT_EQ(poll(&end, 1, 5000), 1) << "the passed descriptor is held";
		close(ends[0]);
		close(fd);

		if (otherUser) {
			asNobody.push_back(kWatcherSignature);
			asNobody.push_back("nbd1");
			// Refused by the port's mode...
			EXPECT_EQ(Run(asNobody), 1);
			// ...and by the sender check, with the mode opened up.
			chmod(port.c_str(), 0666);
			asNobody.back() = "nbd2";
			Run(asNobody);
			chmod(port.c_str(), 0600);
		}
		// Sent last, and the port takes its datagrams in order: once it is
		// in, whatever was let through before it is in too.
		EXPECT_EQ(Run({SEND_MESSAGE_PATH, kWatcherSignature, "good"}), 0);
		WaitFor([&] {
			std::vector<uint32> codes = watcher.Codes();
			return std::find(codes.begin(), codes.end(), 'good') != codes.end();
		});
	});

	EXPECT_EQ(watcher.Codes(), std::vector<uint32>{'good'});
	if (!otherUser)
		GTEST_SKIP() << "the other-user checks need root and a send-message "
			"that nobody can run";
}


TEST_F(RosterTest, QuitSignalEndsTheLoop)
{
	Watcher watcher;
	// Signalled once the loop runs.
	std::thread signaller([&watcher] {
		watcher.WaitUntilHandled();
		EXPECT_EQ(kill(getpid(), SIGTERM), 0);
	});
	watcher.Run();
	signaller.join();
	EXPECT_TRUE(watcher.Codes().empty());
}


TEST_F(RosterTest, SendMessageToolReportsMissingApplication)
{
	EXPECT_EQ(Run({SEND_MESSAGE_PATH, "application/x-vnd.nobody-here", "dbg1"}),
		1);
	EXPECT_EQ(Run({SEND_MESSAGE_PATH, "application/x-vnd.Be-NETS", "toolong"}),
		2);
}


TEST_F(RosterTest, EventsWhileTheLoopIsBlockedKeepTheirOrder)
{
	const uint32 kTick = 'tick', kBlock = 'blok';
	const bigtime_t kInterval = 50000;
	std::promise<void> blocked, release;
	class BlockingWatcher : public Watcher {
	public:
		BlockingWatcher(std::promise<void>& blocked,
			std::promise<void>& release)
			: fBlocked(blocked), fRelease(release) {}

		void MessageReceived(BMessage* message) override
		{
			if (message->what == kBlock) {
				fBlocked.set_value();
				fRelease.get_future().wait();
			}
			Watcher::MessageReceived(message);
		}

	private:
		std::promise<void>& fBlocked;
		std::promise<void>& fRelease;
	} watcher(blocked, release);
	be_roster->StartWatching(BMessenger(&watcher));
	BMessage tick(kTick);
	BMessageRunner ticks(BMessenger(&watcher), &tick, kInterval);
	pid_t netserver = -1;

	Play(watcher, [&] {
		BMessenger(&watcher).SendMessage(kBlock);
		blocked.get_future().wait();
		// A tick falls due and is queued behind the blocked handler, then
		// the launch is; the ticks due after it are not queued while that
		// one still waits.
		WaitForTicksQueued(kInterval);
		netserver = StartNetserver();
		// The lookup first handles every event that has happened: the
		// launch notice is queued once it answers.
		EXPECT_EQ(be_roster->TeamFor(kNetserverSignature), netserver);
		WaitForTicksQueued(kInterval);
		release.set_value();
		WaitFor([&] { return !watcher.Notices(kNetserverSignature).empty(); });
	});

	std::vector<uint32> codes = watcher.Codes();
	auto block = std::find(codes.begin(), codes.end(), kBlock);
	auto launch = std::find(codes.begin(), codes.end(),
		uint32(B_SOME_APP_LAUNCHED));
	ASSERT_NE(block, codes.end());
	ASSERT_NE(launch, codes.end());
	EXPECT_EQ(std::count(block, launch, kTick), 1);
	EXPECT_EQ(watcher.Notices(kNetserverSignature)[0].team, netserver);
}


// A runner sends each of its messages once and in order, whether the loop
// waits for them (it sends them itself) or is busy (the platform thread
// queues them behind the handler).
TEST_F(RosterTest, RunnerSendsItsCountWhetherTheLoopWaitsOrWorks)
{
	const uint32 kTick = 'tick';
	const bigtime_t kInterval = 20000;
	class BlockedOnSecondTick : public Watcher {
	public:
		void MessageReceived(BMessage* message) override
		{
			Watcher::MessageReceived(message);
			if (message->what == kTick && ++fTicks == 2) {
				blocked.set_value();
				release.get_future().wait();
			}
		}

		std::promise<void> blocked, release;

	private:
		int fTicks = 0;
	} watcher;
	BMessage tick(kTick);
	BMessageRunner ticks(BMessenger(&watcher), &tick, kInterval, 6);
	ASSERT_EQ(ticks.InitCheck(), B_OK);
	auto tickCount = [&] {
		std::vector<uint32> codes = watcher.Codes();
		return std::count(codes.begin(), codes.end(), kTick);
	};

	Play(watcher, [&] {
		watcher.blocked.get_future().wait();
		WaitForTicksQueued(kInterval);
		WaitForTicksQueued(kInterval);
		watcher.release.set_value();
		WaitFor([&] { return tickCount() == 6; });
	});

	// Spent, it can send no more (the watcher's own runner aside).
	BPrivate::Services* services = BPrivate::Services::Current();
	std::lock_guard<std::recursive_mutex> guard(services->dispatcher.Lock());
	size_t found = 0;
	for (const auto& [token, runner] : services->runners) {
		if (runner->interval != kInterval)
			continue;
		found++;
		EXPECT_EQ(runner->left, 0);
	}
	EXPECT_EQ(found, 1u);
	EXPECT_EQ(tickCount(), 6);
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


TEST_F(RosterTest, TableChangesTakeEffectAtOnce)
{
	const char* signature = "application/x-vnd.test-foreign";
	std::string program = InstallForeignProgram(signature);
	Write("beos/etc/app_signatures", "");
	pid_t foreign = Spawn({program, "30"});
	pid_t later = -1;
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));

	Play(watcher, [&] {
		// Once the lookup answers, it has looked at what runs; once the
		// watcher has handled what came before, anything said of it is in.
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
		watcher.WaitUntilHandled();
		EXPECT_TRUE(watcher.Notices(signature).empty());
		Write("beos/etc/app_signatures",
			std::string(signature) + " " + program + "\n");
		WaitFor([&] { return !watcher.Notices(signature).empty(); });
		// Launched once the table has entries that it had not at first.
		later = Spawn({program, "30"});
		WaitFor([&] { return watcher.Notices(signature).size() >= 2; });
		Write("beos/etc/app_signatures", "");
		WaitFor([&] { return watcher.Notices(signature).size() >= 4; });
	});

	// No longer named, both quit, in whichever order they are met.
	std::vector<Received> notices = watcher.Notices(signature);
	ASSERT_EQ(notices.size(), 4u);
	if (notices[2].team == later)
		std::swap(notices[2], notices[3]);
	ExpectNotices(notices,
		{{B_SOME_APP_LAUNCHED, foreign}, {B_SOME_APP_LAUNCHED, later},
			{B_SOME_APP_QUIT, foreign}, {B_SOME_APP_QUIT, later}});
}


namespace {

struct Launch {
	friend void PrintTo(const Launch& launch, std::ostream* out)
	{
		*out << launch.name;
	}

	const char* name;
	// Readies a way to run the program at `program`, once the roster
	// watches, and gives the path to run.
	std::function<std::string(const std::string& program)> prepare;
	bool announced;
};


class LaunchTest : public RosterTest,
	public testing::WithParamInterface<Launch> {
};

}


// The table names a file, not a path: whatever path runs that file is a
// launch, and a copy is another program.
TEST_P(LaunchTest, IsKnownByTheFileThatRuns)
{
	const Launch& launch = GetParam();
	const char* signature = "application/x-vnd.test-foreign";
	std::string program = InstallForeignProgram(signature);
	testing::internal::CaptureStderr();
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t tried = -1, known = -1;

	Play(watcher, [&] {
		std::string path = launch.prepare(program);
		// Once the lookup answers, what changed in the program's folder has
		// been handled.
		be_roster->TeamFor(signature);
		tried = Spawn({path, "30"});
		// Notices come in the order things happen: once this one's launch
		// is in, the other's would have been announced before it. A spawn
		// returns while the exec still sets up the new program: the second
		// starts once the first's arguments are in place.
		WaitFor([&] {
			std::ifstream arguments("/proc/" + std::to_string(tried)
				+ "/cmdline");
			return arguments.peek() != std::ifstream::traits_type::eof();
		});
		known = Spawn({program, "30"});
		WaitFor([&] {
			for (const Received& notice : watcher.Notices(signature)) {
				if (notice.team == known)
					return true;
			}
			return false;
		});
	});
	std::string errors = testing::internal::GetCapturedStderr();

	if (launch.announced) {
		ExpectNotices(watcher.Notices(signature),
			{{B_SOME_APP_LAUNCHED, tried}, {B_SOME_APP_LAUNCHED, known}});
	} else
		ExpectNotices(watcher.Notices(signature), {{B_SOME_APP_LAUNCHED, known}});
	// Everything could be watched; a second one is named.
	passwd* user = getpwuid(geteuid());
	ASSERT_NE(user, nullptr);
	EXPECT_EQ(errors, launch.announced ? "platform: pid "
		+ std::to_string(known) + " (" + program + " 30), user "
		+ user->pw_name + ", is a second instance of " + signature + " ("
		+ program + "); not watched\n" : "");
}


INSTANTIATE_TEST_SUITE_P(Roster, LaunchTest, testing::Values(
	Launch{"ByItsPath", [](const std::string& program) { return program; },
		true},
	Launch{"ThroughASymbolicLink", [](const std::string& program) {
			std::string link = program + "-symbolic";
			EXPECT_EQ(symlink(program.c_str(), link.c_str()), 0);
			return link;
		}, true},
	Launch{"ThroughAHardLink", [](const std::string& program) {
			std::string hard = program + "-hard";
			EXPECT_EQ(link(program.c_str(), hard.c_str()), 0);
			return hard;
		}, true},
	// The file the table names is another one from then on.
	Launch{"AfterItsFileWasReplaced", [](const std::string& program) {
			EXPECT_EQ(BootVolumeTest::Run({"cp", "/bin/sleep",
				program + ".new"}), 0);
			EXPECT_EQ(rename((program + ".new").c_str(), program.c_str()), 0);
			return program;
		}, true},
	Launch{"OfACopy", [](const std::string& program) {
			EXPECT_EQ(BootVolumeTest::Run({"cp", program, program + "-copy"}),
				0);
			return program + "-copy";
		}, false}),
	[](const testing::TestParamInfo<Launch>& test) {
		return std::string(test.param.name); });


class TableNamesTest : public BootVolumeTest {
};


// A process runs under the last part of the path it was run by, cut as
// the kernel keeps it: the table's names are its executables' by their
// paths as written and as their links lead, whichever path runs them.
TEST_F(TableNamesTest, AreThoseItsProgramsRunUnder)
{
	std::string program = Path("a-server-of-a-long-name");
	std::string link = Path("svc");
	ASSERT_EQ(Run({"cp", "/bin/sleep", program}), 0);
	ASSERT_EQ(symlink(program.c_str(), link.c_str()), 0);
	BPrivate::SignatureTable table;
	table.Parse("application/x-vnd.test-svc " + link + "\n"
		"application/x-vnd.test-none " + Path("missing") + "\n",
		"app_signatures");
	std::set<std::string> names = BPrivate::TableNames(table);
	EXPECT_EQ(names, (std::set<std::string>{"a-server-of-a-l", "missing",
		"svc"}));
	for (const std::string& path : {link, program}) {
		pid_t pid = Spawn({path, "30"});
		ASSERT_GT(pid, 0);
		// Its name is its parent's until its exec is through.
		std::string name;
		EXPECT_TRUE(WaitFor([&] {
			return BPrivate::ProcessNameOf(pid, name)
				&& name == BPrivate::ProcessName(path);
		})) << path << " runs as " << name;
		EXPECT_EQ(names.count(name), 1u) << name;
	}
}


// A process is the application while it runs the table's program: it
// becomes one when it runs the program, though it ran something else when
// it was first seen, and stops being one when it runs something else,
// though it still runs.
TEST_F(RosterTest, ProcessIsTheApplicationWhileItRunsTheProgram)
{
	const char* signature = "application/x-vnd.test-shell";
	std::string shell = InstallForeignProgram(signature, "/bin/sh", "shell");
	std::string before = Path("before"), after = Path("after");
	ASSERT_EQ(mkfifo(before.c_str(), 0600), 0);
	ASSERT_EQ(mkfifo(after.c_str(), 0600), 0);
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t process = -1;

	Play(watcher, [&] {
		process = Spawn({"/bin/sh", "-c", "read line < " + before + "; exec "
			+ shell + " -c 'read line < " + after + "; exec sleep 30'"});
		// Once the lookup answers, the roster has seen it run /bin/sh.
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
		EXPECT_EQ(Run({"sh", "-c", "echo > " + before}), 0);
		WaitFor([&] { return !watcher.Notices(signature).empty(); });
		EXPECT_EQ(be_roster->TeamFor(signature), process);
		EXPECT_EQ(Run({"sh", "-c", "echo > " + after}), 0);
		WaitFor([&] { return watcher.Notices(signature).size() >= 2; });
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
	});

	ExpectNotices(watcher.Notices(signature),
		{{B_SOME_APP_LAUNCHED, process}, {B_SOME_APP_QUIT, process}});
	EXPECT_EQ(kill(process, 0), 0) << "it still runs";
}


// A pattern picks among the runs of one program by their command lines,
// the arguments joined by single spaces; the first entry that takes a
// process names it, for the lookup as for the notices.
TEST_F(RosterTest, PatternPicksRunsByTheirCommandLines)
{
	std::string program = InstallForeignProgram("application/x-vnd.test-any");
	std::string name = program.substr(program.rfind('/') + 1);
	Write("beos/etc/app_signatures",
		"application/x-vnd.test-picked " + program + " match=" + name
			+ " 30 1$\n"
		"application/x-vnd.test-any " + program + "\n");
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t other = -1, picked = -1;

	Play(watcher, [&] {
		other = Spawn({program, "30"});
		picked = Spawn({program, "30", "1"});
		WaitFor([&] {
			return !watcher.Notices("application/x-vnd.test-any").empty()
				&& !watcher.Notices("application/x-vnd.test-picked").empty();
		});
		EXPECT_EQ(be_roster->TeamFor("application/x-vnd.test-picked"), picked);
		EXPECT_EQ(be_roster->TeamFor("application/x-vnd.test-any"), other);
	});

	ExpectNotices(watcher.Notices("application/x-vnd.test-picked"),
		{{B_SOME_APP_LAUNCHED, picked}});
	ExpectNotices(watcher.Notices("application/x-vnd.test-any"),
		{{B_SOME_APP_LAUNCHED, other}});
}


// A pattern sees the first 4096 bytes of a command line as the process
// holds it, as if it ended there: one that ends at the 4096th byte is seen
// whole, one a byte longer without its last.
TEST_F(RosterTest, PatternReadsTheFirst4096BytesOfTheCommandLine)
{
	std::string program = InstallForeignProgram("application/x-vnd.test-any");
	Write("beos/etc/app_signatures",
		"application/x-vnd.test-whole " + program + " match=0 1$\n"
		"application/x-vnd.test-cut " + program + " match=0 $\n");
	// "PROGRAM 30 00...0 1", 4096 bytes joined; sleep adds its arguments.
	std::string zeros(4096 - program.size() - strlen(" 30 ") - strlen(" 1"),
		'0');
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t whole = -1, cut = -1;

	Play(watcher, [&] {
		whole = Spawn({program, "30", zeros, "1"});
		cut = Spawn({program, "30", zeros + "0", "1"});
		WaitFor([&] {
			return !watcher.Notices("application/x-vnd.test-whole").empty()
				&& !watcher.Notices("application/x-vnd.test-cut").empty();
		});
	});

	ExpectNotices(watcher.Notices("application/x-vnd.test-whole"),
		{{B_SOME_APP_LAUNCHED, whole}});
	ExpectNotices(watcher.Notices("application/x-vnd.test-cut"),
		{{B_SOME_APP_LAUNCHED, cut}});
}


// The application is the process whose pid its pid file holds: when the
// file names another, the one it named quits first, though it still runs.
TEST_F(RosterTest, PidFileNamesTheApplication)
{
	const char* signature = "application/x-vnd.test-service";
	std::string program = InstallForeignProgram(signature);
	std::string pidFile = Path("run/service.pid");
	Run({"mkdir", "-p", Path("run")});
	Write("beos/etc/app_signatures", std::string(signature) + " " + program
		+ " pidfile=" + pidFile + "\n");
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t first = -1, second = -1;

	Play(watcher, [&] {
		first = Spawn({program, "30"});
		second = Spawn({program, "30"});
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
		Write("run/service.pid", std::to_string(first) + "\n");
		WaitFor([&] { return watcher.Notices(signature).size() >= 1; });
		EXPECT_EQ(be_roster->TeamFor(signature), first);
		Write("run/service.pid", std::to_string(second) + "\n");
		WaitFor([&] { return watcher.Notices(signature).size() >= 3; });
		EXPECT_EQ(be_roster->TeamFor(signature), second);
		unlink(pidFile.c_str());
		WaitFor([&] { return watcher.Notices(signature).size() >= 4; });
	});

	ExpectNotices(watcher.Notices(signature), {{B_SOME_APP_LAUNCHED, first},
		{B_SOME_APP_QUIT, first}, {B_SOME_APP_LAUNCHED, second},
		{B_SOME_APP_QUIT, second}});
	EXPECT_EQ(kill(first, 0), 0);
	EXPECT_EQ(kill(second, 0), 0);
}


// An application that quits while its process runs on, again and again as
// its pid file names one process and then the other, leaves no descriptor
// behind for each quit: what is held for those two processes stays the
// same however often they take turns.
TEST_F(RosterTest, QuitsWhileTheProcessRunsHoldNoDescriptorEach)
{
	const char* signature = "application/x-vnd.test-turns";
	std::string program = InstallForeignProgram(signature);
	std::string pidFile = Path("run/turns.pid");
	Run({"mkdir", "-p", Path("run")});
	Write("beos/etc/app_signatures", std::string(signature) + " " + program
		+ " pidfile=" + pidFile + "\n");
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	const int kTurns = 24;
	size_t afterFirstTurns = 0, afterAll = 0;

	Play(watcher, [&] {
		pid_t turns[2] = {Spawn({program, "60"}), Spawn({program, "60"})};
		for (int turn = 0; turn < kTurns; turn++) {
			Write("run/turns.pid", std::to_string(turns[turn % 2]) + "\n");
			// Its launch, after the quit of the one named before.
			size_t notices = 2 * static_cast<size_t>(turn) + 1;
			ASSERT_TRUE(WaitFor([&] {
				return watcher.Notices(signature).size() >= notices;
			}));
			if (turn == 3)
				afterFirstTurns = PidDescriptors();
		}
		afterAll = PidDescriptors();
	});

	EXPECT_LE(afterAll, afterFirstTurns) << afterAll << " pidfds held after "
		<< kTurns << " turns, " << afterFirstTurns << " after 4";
}


namespace {

struct DistrustedPidFile {
	friend void PrintTo(const DistrustedPidFile& file, std::ostream* out)
	{
		*out << file.name;
	}

	const char* name;
	// Makes the pid file at `path`, naming `pid`.
	std::function<void(const std::string& path, pid_t pid)> make;
	const char* problem;
	bool needsRoot;
};


class DistrustedPidFileTest : public RosterTest,
	public testing::WithParamInterface<DistrustedPidFile> {
};

}


// Whoever may write a pid file names the application: only a file of root
// or of the process's user that nobody else may write is believed, and
// the problem with one that is not is said once.
TEST_P(DistrustedPidFileTest, NamesNoApplication)
{
	const DistrustedPidFile& file = GetParam();
	if (file.needsRoot && geteuid() != 0)
		GTEST_SKIP() << "needs root to make a file of another user";
	const char* signature = "application/x-vnd.test-service";
	std::string program = InstallForeignProgram(signature);
	std::string pidFile = Path("run/service.pid");
	Run({"mkdir", "-p", Path("run")});
	Write("beos/etc/app_signatures", std::string(signature) + " " + program
		+ " pidfile=" + pidFile + "\n");
	testing::internal::CaptureStderr();
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));

	Play(watcher, [&] {
		pid_t service = Spawn({program, "30"});
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
		file.make(pidFile, service);
		// The lookup handles the file's change first.
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
		Write("beos/etc/app_signatures", std::string(signature) + " "
			+ program + " pidfile=" + pidFile + "\n# read again\n");
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
	});
	std::string errors = testing::internal::GetCapturedStderr();

	EXPECT_TRUE(watcher.Notices(signature).empty());
	EXPECT_EQ(errors, "platform: the pid file " + pidFile + " "
		+ file.problem + "; it is ignored\n");
}


INSTANTIATE_TEST_SUITE_P(Roster, DistrustedPidFileTest, testing::Values(
	DistrustedPidFile{"OfAnotherUser",
		[](const std::string& path, pid_t pid) {
			std::string temporary = path + ".new";
			std::ofstream(temporary) << pid << "\n";
			EXPECT_EQ(chown(temporary.c_str(), 65534,
				static_cast<gid_t>(-1)), 0);
			EXPECT_EQ(rename(temporary.c_str(), path.c_str()), 0);
		}, "belongs to another user (uid 65534)", true},
	DistrustedPidFile{"WritableByOthers",
		[](const std::string& path, pid_t pid) {
			// Made writable before it takes the name, so no reading of
			// it ever finds it safe.
			std::string temporary = path + ".new";
			std::ofstream(temporary) << pid << "\n";
			EXPECT_EQ(chmod(temporary.c_str(), 0666), 0);
			EXPECT_EQ(rename(temporary.c_str(), path.c_str()), 0);
		}, "is writable by group or others (mode 0666)", false},
	DistrustedPidFile{"ASymbolicLink",
		[](const std::string& path, pid_t pid) {
			std::ofstream(path + ".real") << pid << "\n";
			EXPECT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
		}, "is a symbolic link", false},
	DistrustedPidFile{"HoldingNoPid",
		[](const std::string& path, pid_t pid) {
			std::ofstream(path) << "pid " << pid << "\n";
		}, "holds no process id", false}),
	[](const testing::TestParamInfo<DistrustedPidFile>& test) {
		return std::string(test.param.name); });


// A pid file that was there before it was first read is told older than
// its process by its own time, the wall clock's, which may have been set
// forward since it was written: the refusal says so, and what to do then.
TEST_F(RosterTest, PidFileOlderByItsTimeNamesTheClock)
{
	const char* signature = "application/x-vnd.test-service";
	std::string program = InstallForeignProgram(signature);
	pid_t service = Spawn({program, "30"});
	std::string pidFile = Path("run/service.pid");
	Write("run/service.pid", std::to_string(service) + "\n");
	timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, pidFile.c_str(), times, 0), 0);
	Write("beos/etc/app_signatures", std::string(signature) + " " + program
		+ " pidfile=" + pidFile + "\n");
	testing::internal::CaptureStderr();
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));

	Play(watcher, [&] {
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
	});
	std::string errors = testing::internal::GetCapturedStderr();

	EXPECT_TRUE(watcher.Notices(signature).empty());
	std::string pid = std::to_string(service);
	EXPECT_EQ(errors, "platform: the pid file " + pidFile + " was written "
		"before process " + pid + " started; it is ignored\n"
		"platform: if the clock was set forward by more than a minute after "
		"the pid file " + pidFile + " was written, the file only looks older "
		"than process " + pid + ": restart the service so that it writes the "
		"file again\n");
}


namespace {

struct ServiceIds {
	friend void PrintTo(const ServiceIds& ids, std::ostream* out)
	{
		*out << ids.name;
	}

	const char* name;
	uid_t real, effective, saved;
	bool named;
};


class ServiceIdsTest : public RosterTest,
	public testing::WithParamInterface<ServiceIds> {
};

}


// A user's pid file names a process only where all of its user ids are
// that user: not one of root's that acts as the user for a while and may
// act as root again, which the user may not even signal.
TEST_P(ServiceIdsTest, PidFileOfTheUserNamesOnlyAProcessOfThatUserAlone)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to take on another user's ids";
	const ServiceIds& ids = GetParam();
	const char* signature = "application/x-vnd.test-service";
	std::string program = InstallForeignProgram(signature, SET_IDS_PATH);
	pid_t service = Spawn({program, std::to_string(ids.real),
		std::to_string(ids.effective), std::to_string(ids.saved)});
	std::string taken = "\nUid:\t" + std::to_string(ids.real) + "\t"
		+ std::to_string(ids.effective) + "\t" + std::to_string(ids.saved)
		+ "\t";
	ASSERT_TRUE(WaitFor([&] {
		std::ifstream file("/proc/" + std::to_string(service) + "/status");
		std::stringstream status;
		status << file.rdbuf();
		return status.str().find(taken) != std::string::npos;
	}));
	// Nobody's file, in root's folder.
	std::string pidFile = Path("run/service.pid");
	Run({"mkdir", "-p", Path("run")});
	std::string temporary = pidFile + ".new";
	std::ofstream(temporary) << service << "\n";
	ASSERT_EQ(chown(temporary.c_str(), 65534, static_cast<gid_t>(-1)), 0);
	ASSERT_EQ(rename(temporary.c_str(), pidFile.c_str()), 0);
	Write("beos/etc/app_signatures", std::string(signature) + " " + program
		+ " user=nobody pidfile=" + pidFile + "\n");
	testing::internal::CaptureStderr();
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));

	Play(watcher, [&] {
		EXPECT_EQ(be_roster->TeamFor(signature), ids.named ? service : -1);
	});
	std::string errors = testing::internal::GetCapturedStderr();

	if (!ids.named) {
		EXPECT_TRUE(watcher.Notices(signature).empty());
	}
	EXPECT_EQ(errors, ids.named ? std::string() : "platform: the pid file "
		+ pidFile + " names pid " + std::to_string(service) + ", whose user "
		"ids are not all one user's (real " + std::to_string(ids.real)
		+ ", effective " + std::to_string(ids.effective) + ", saved "
		+ std::to_string(ids.saved) + "); it is ignored\n");
}


INSTANTIATE_TEST_SUITE_P(Roster, ServiceIdsTest, testing::Values(
	ServiceIds{"AllTheUsers", 65534, 65534, 65534, true},
	ServiceIds{"RootActingAsTheUser", 0, 65534, 0, false},
	ServiceIds{"RootGoneToTheUserButForItsRealId", 0, 65534, 65534, false},
	ServiceIds{"TheUserAbleToBecomeRoot", 65534, 65534, 0, false}),
	[](const testing::TestParamInfo<ServiceIds>& test) {
		return std::string(test.param.name); });


// However its pid file goes, the application that it named quits, though
// it still runs.
TEST_F(RosterTest, PidFileThatGoesQuitsTheApplication)
{
	const struct Way {
		const char* name;
		const char* movedTo;  // the pid file's new path, or none: removed
	} ways[] = {
		{"removed", nullptr},
		{"moved out of its folder", "elsewhere/service.pid"},
		{"renamed in its folder", "run/service.pid.old"},
	};
	const char* signature = "application/x-vnd.test-service";
	std::string program = InstallForeignProgram(signature);
	std::string pidFile = Path("run/service.pid");
	Run({"mkdir", "-p", Path("run"), Path("elsewhere")});
	Write("beos/etc/app_signatures", std::string(signature) + " " + program
		+ " pidfile=" + pidFile + "\n");
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	std::vector<pid_t> services;

	Play(watcher, [&] {
		for (const Way& way : ways) {
			SCOPED_TRACE(way.name);
			pid_t service = Spawn({program, "30"});
			services.push_back(service);
			size_t notices = 2 * services.size();
			Write("run/service.pid", std::to_string(service) + "\n");
			ASSERT_TRUE(WaitFor([&] {
				return watcher.Notices(signature).size() == notices - 1;
			}));
			if (way.movedTo != nullptr) {
				EXPECT_EQ(rename(pidFile.c_str(), Path(way.movedTo).c_str()),
					0);
			} else
				EXPECT_EQ(unlink(pidFile.c_str()), 0);
			EXPECT_TRUE(WaitFor([&] {
				return watcher.Notices(signature).size() == notices;
			}));
			EXPECT_EQ(kill(service, 0), 0);
		}
	});

	ASSERT_EQ(services.size(), 3u);
	ExpectNotices(watcher.Notices(signature), {
		{B_SOME_APP_LAUNCHED, services[0]}, {B_SOME_APP_QUIT, services[0]},
		{B_SOME_APP_LAUNCHED, services[1]}, {B_SOME_APP_QUIT, services[1]},
		{B_SOME_APP_LAUNCHED, services[2]}, {B_SOME_APP_QUIT, services[2]}});
}


namespace {

// Whether an inotify instance of this process watches the folder at the
// path, as the instances' fdinfo list their watches.
bool
IsWatched(const std::string& path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return false;
	// The kernel's own encoding of the device, as fdinfo shows it.
	char device[32];
	snprintf(device, sizeof(device), " sdev:%x ",
		(major(st.st_dev) << 20) | minor(st.st_dev));
	char inode[32];
	snprintf(inode, sizeof(inode), " ino:%llx ",
		static_cast<unsigned long long>(st.st_ino));
	for (const auto& entry : std::filesystem::directory_iterator(
			"/proc/self/fd")) {
		std::error_code error;
		if (std::filesystem::read_symlink(entry.path(), error)
				!= "anon_inode:inotify")
			continue;
		std::ifstream info("/proc/self/fdinfo/"
			+ entry.path().filename().string());
		for (std::string line; std::getline(info, line);) {
			if (line.rfind("inotify ", 0) == 0
				&& line.find(inode) != std::string::npos
				&& line.find(device) != std::string::npos)
				return true;
		}
	}
	return false;
}

}


// The folders of the table's files are watched while the table names
// them: one that it names no longer is let go of.
TEST_F(RosterTest, FolderTheTableNoLongerNamesIsNotWatched)
{
	const char* signature = "application/x-vnd.test-service";
	std::string program = InstallForeignProgram(signature);
	Run({"mkdir", "-p", Path("run")});
	Write("beos/etc/app_signatures", std::string(signature) + " " + program
		+ " pidfile=" + Path("run/service.pid") + "\n");
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));

	Play(watcher, [&] {
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
		EXPECT_TRUE(IsWatched(Path("run")));
		Write("beos/etc/app_signatures", std::string(signature) + " "
			+ program + "\n");
		// Once the lookup answers, the table's change has been handled.
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
		EXPECT_TRUE(WaitFor([&] { return !IsWatched(Path("run")); }));
		EXPECT_TRUE(IsWatched(Path("beos/bin")));
	});
}
