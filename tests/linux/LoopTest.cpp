// The application loop and its message runners against real processes:
// what the platform thread waits on, and what it does when it wakes.
#include "Watcher.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <poll.h>
#include <set>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "linux/app/Services.h"
#include "linux/support/FileDescriptor.h"


namespace {

const char* const kChildSignature = "application/x-vnd.test-child";
const uint32 kPing = 'ping';


// The application of a child process: it quits once pinged, or after 20
// seconds without.
class Pinged : public BApplication {
public:
	Pinged()
		:
		BApplication(kChildSignature)
	{
		BMessage quit(B_QUIT_REQUESTED);
		fGiveUp = new BMessageRunner(BMessenger(this), &quit, 20000000, 1);
	}

	~Pinged()
	{
		delete fGiveUp;
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kPing) {
			fPinged = true;
			Quit();
			return;
		}
		BApplication::MessageReceived(message);
	}

	bool WasPinged() const { return fPinged; }

private:
	BMessageRunner* fGiveUp;
	bool fPinged = false;
};


// Runs `body` in a child process, which it ends with _exit, so that
// nothing of the child is torn down.
pid_t
StartChild(const std::function<void()>& body)
{
	pid_t pid = fork();
	if (pid == 0) {
		if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
			_exit(126);
		body();
		_exit(127);
	}
	return pid;
}


// The child's exit status, or -1 when it did not exit.
int
ExitStatusOf(pid_t pid)
{
	int status;
	if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}


// Whether every thread of the process sleeps: an idle application's
// platform thread then waits for events.
bool
AllThreadsSleep(pid_t pid)
{
	std::string tasks = "/proc/" + std::to_string(pid) + "/task";
	std::error_code error;
	int count = 0;
	for (const auto& task : std::filesystem::directory_iterator(tasks,
			error)) {
		std::ifstream file(task.path() / "stat");
		std::string text((std::istreambuf_iterator<char>(file)),
			std::istreambuf_iterator<char>());
		size_t end = text.rfind(')');
		if (end == std::string::npos || end + 2 >= text.size()
			|| text[end + 2] != 'S')
			return false;
		count++;
	}
	return !error && count > 1;
}


// Returns once the time given has passed, by a timer of CLOCK_MONOTONIC
// started now.
void
WaitOut(bigtime_t time)
{
	BPrivate::FileDescriptor timer(timerfd_create(CLOCK_MONOTONIC,
		TFD_CLOEXEC));
	ASSERT_TRUE(timer.IsValid());
	itimerspec once = {};
	once.it_value.tv_sec = time / 1000000;
	once.it_value.tv_nsec = (time % 1000000) * 1000;
	ASSERT_EQ(timerfd_settime(timer.Get(), 0, &once, nullptr), 0);
	uint64_t expirations;
	ASSERT_EQ(read(timer.Get(), &expirations, sizeof(expirations)), 8);
}


// Whether the socket of this process bound to the file at the path holds
// no datagram still to be read. It is known by the file's name, as it may
// have been bound through another path to the folder.
bool
IsDrained(const std::string& path)
{
	std::string name = path.substr(path.rfind('/'));
	for (const auto& entry : std::filesystem::directory_iterator(
			"/proc/self/fd")) {
		int fd = atoi(entry.path().filename().c_str());
		sockaddr_un address = {};
		socklen_t size = sizeof(address);
		if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0
			|| address.sun_family != AF_UNIX
			|| !std::string_view(address.sun_path, strnlen(address.sun_path,
				sizeof(address.sun_path))).ends_with(name))
			continue;
		pollfd readable = {fd, POLLIN, 0};
		return poll(&readable, 1, 0) == 0;
	}
	return false;
}


bigtime_t
ProcessTime()
{
	timespec now;
	if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
		return -1;
	return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A watcher whose handler, given kHold, works until released.
const uint32 kHold = 'hold';

class HeldWatcher : public Watcher {
public:
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kHold) {
			fHeld.set_value();
			fRelease.get_future().wait();
		}
		Watcher::MessageReceived(message);
	}

	// Returns once the handler works on kHold.
	void Hold()
	{
		BMessenger(this).SendMessage(kHold);
		fHeld.get_future().wait();
	}

	void Release() { fRelease.set_value(); }

private:
	std::promise<void> fHeld, fRelease;
};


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


// The timerfds this process holds.
std::set<int>
Timers()
{
	std::set<int> timers;
	for (const auto& entry : std::filesystem::directory_iterator(
			"/proc/self/fd")) {
		std::error_code error;
		if (std::filesystem::read_symlink(entry.path(), error)
				== "anon_inode:[timerfd]")
			timers.insert(atoi(entry.path().filename().c_str()));
	}
	return timers;
}

}


class LoopTest : public RosterTest {
};


// A runner whose messages would come without end or never is refused, so
// that its owner learns of it; one of an interval of 0 would fill the queue
// for ever. Each is made in a child of its own, as a runner accepted there
// would leave it no way to go on.
TEST_F(LoopTest, RunnerThatWouldNeverEndOrNeverSendIsRefused)
{
	const struct Case {
		const char* name;
		bool message;
		bigtime_t interval;
		int32 count;
		bool accepted;
	} cases[] = {
		{"an interval and a count", true, 1000000, 1, true},
		{"an interval without end", true, 1000000, -1, true},
		{"an interval of 0 without end", true, 0, -1, false},
		{"an interval of 0, once", true, 0, 1, false},
		{"a negative interval", true, -1000, 1, false},
		{"a count of 0", true, 1000000, 0, false},
		{"no message", false, 1000000, 1, false},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		pid_t child = StartChild([&test] {
			Pinged application;
			BMessage tick('tick');
			BMessageRunner runner(BMessenger(&application),
				test.message ? &tick : nullptr, test.interval, test.count);
			_exit(runner.InitCheck() == B_OK ? 0 : 1);
		});
		ASSERT_GT(child, 0);
		EXPECT_EQ(ExitStatusOf(child), test.accepted ? 0 : 1);
	}
}


// A runner that has sent its count takes no more of the platform thread
// while its owner keeps it: the application is idle afterwards. Its message
// falls due while a handler works, so that the platform thread sends it,
// with the runner's timer running.
TEST_F(LoopTest, SpentRunnerLeavesTheApplicationIdle)
{
	const uint32 kTick = 'tick';
	const bigtime_t kInterval = 1000, kWatched = 500000;
	HeldWatcher watcher;
	BMessage tick(kTick);
	std::unique_ptr<BMessageRunner> once;
	bigtime_t used = -1;

	Play(watcher, [&] {
		watcher.Hold();
		once = std::make_unique<BMessageRunner>(BMessenger(&watcher), &tick,
			kInterval, 1);
		EXPECT_EQ(once->InitCheck(), B_OK);
		// The handler works on for many of its intervals.
		WaitOut(50 * kInterval);
		watcher.Release();
		WaitFor([&] {
			std::vector<uint32> codes = watcher.Codes();
			return std::count(codes.begin(), codes.end(), kTick) == 1;
		});
		bigtime_t before = ProcessTime();
		WaitOut(kWatched);
		used = ProcessTime() - before;
	});

	EXPECT_EQ(watcher.Codes(), (std::vector<uint32>{kHold, kTick}));
	// A thread that woke at every expiry of the runner's timer would use
	// nearly all of the time watched.
	EXPECT_GE(used, 0);
	EXPECT_LT(used, kWatched / 5) << "microseconds of processor time in "
		<< kWatched << " microseconds";
}


// Stopped and continued while its platform thread waits for events, an
// application goes on: it still takes a message afterwards.
TEST_F(LoopTest, ApplicationStoppedAndContinuedGoesOn)
{
	pid_t child = StartChild([] {
		Pinged application;
		application.Run();
		_exit(application.WasPinged() ? 0 : 1);
	});
	ASSERT_GT(child, 0);
	fSpawned.push_back(child);
	ASSERT_TRUE(WaitFor([&] { return IsRegistered(child); }));
	ASSERT_TRUE(WaitFor([&] { return AllThreadsSleep(child); }));

	int status;
	ASSERT_EQ(kill(child, SIGSTOP), 0);
	ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
	ASSERT_TRUE(WIFSTOPPED(status));
	ASSERT_EQ(kill(child, SIGCONT), 0);
	ASSERT_EQ(waitpid(child, &status, WCONTINUED), child);
	ASSERT_TRUE(WIFCONTINUED(status));

	EXPECT_EQ(Run({SEND_MESSAGE_PATH, kChildSignature, "ping"}), 0);
	EXPECT_EQ(ExitStatusOf(child), 0);
	std::erase(fSpawned, child);
}


// A runner made by a handler that then works on past the runner's first
// due time: its message is queued when it falls due, ahead of one that
// comes later while the handler still works. The later one comes through
// the port, which the platform thread serves in the order things happen.
TEST_F(LoopTest, RunnerMadeByABusyHandlerQueuesItsFirstMessageWhenDue)
{
	static const uint32 kStart = 'strt', kTick = 'tick', kLater = 'latr';
	static const bigtime_t kInterval = 20000;
	class BusyWatcher : public Watcher {
	public:
		void MessageReceived(BMessage* message) override
		{
			if (message->what == kStart) {
				BMessage tick(kTick);
				runner = std::make_unique<BMessageRunner>(BMessenger(this),
					&tick, kInterval, 1);
				started.set_value();
				release.get_future().wait();
			}
			Watcher::MessageReceived(message);
		}

		std::unique_ptr<BMessageRunner> runner;
		std::promise<void> started, release;
	} watcher;
	std::string port = PortOf(getpid());
	ASSERT_FALSE(port.empty());

	Play(watcher, [&] {
		BMessenger(&watcher).SendMessage(kStart);
		watcher.started.get_future().wait();
		EXPECT_EQ(watcher.runner->InitCheck(), B_OK);
		// Twice the interval from a moment after the runner was made.
		WaitOut(2 * kInterval);
		EXPECT_EQ(Run({SEND_MESSAGE_PATH, kWatcherSignature, "latr"}), 0);
		// Queued, once the port has nothing more to read.
		EXPECT_TRUE(WaitFor([&] { return IsDrained(port); }));
		watcher.release.set_value();
		WaitFor([&] {
			std::vector<uint32> codes = watcher.Codes();
			return std::count(codes.begin(), codes.end(), kLater) == 1
				&& std::count(codes.begin(), codes.end(), kTick) == 1;
		});
	});

	EXPECT_EQ(watcher.Codes(), (std::vector<uint32>{kStart, kTick, kLater}));
}


// A runner whose target's handler works on for many of its intervals finds
// one message of its own waiting afterwards, not one per interval: a
// message that comes through the port after those intervals follows that
// one. The platform thread serves the timer and the port in the order
// they became ready.
TEST_F(LoopTest, RunnerOfABusyHandlerQueuesOneMessageNotABurst)
{
	const uint32 kTick = 'tick', kLater = 'latr';
	const bigtime_t kInterval = 1000;
	HeldWatcher watcher;
	BMessage tick(kTick);
	std::unique_ptr<BMessageRunner> runner;
	std::string port = PortOf(getpid());
	ASSERT_FALSE(port.empty());

	Play(watcher, [&] {
		watcher.Hold();
		runner = std::make_unique<BMessageRunner>(BMessenger(&watcher), &tick,
			kInterval);
		EXPECT_EQ(runner->InitCheck(), B_OK);
		WaitOut(50 * kInterval);
		EXPECT_EQ(Run({SEND_MESSAGE_PATH, kWatcherSignature, "latr"}), 0);
		EXPECT_TRUE(WaitFor([&] { return IsDrained(port); }));
		watcher.Release();
		WaitFor([&] {
			std::vector<uint32> codes = watcher.Codes();
			return std::count(codes.begin(), codes.end(), kLater) == 1;
		});
		runner.reset();
	});

	std::vector<uint32> codes = watcher.Codes();
	auto later = std::find(codes.begin(), codes.end(), kLater);
	ASSERT_NE(later, codes.end());
	EXPECT_EQ(std::vector<uint32>(codes.begin(), later + 1),
		(std::vector<uint32>{kHold, kTick, kLater}));
	// After the burst that never was, the runner goes on.
	EXPECT_GE(std::count(codes.begin(), codes.end(), kTick), 1);
}


// Runners of a second or more keep their period: their timer repeats at
// their interval, while a handler works as while the loop waits, and next
// fires within it (within two once the loop put it off past a wait).
TEST_F(LoopTest, RunnerOfASecondOrMoreKeepsItsPeriod)
{
	const bigtime_t kIntervals[] = {1000000, 5000000, 2500000};
	HeldWatcher watcher;
	BMessage tick('tick');
	std::vector<std::unique_ptr<BMessageRunner>> runners;
	std::vector<int> timers;
	auto expectPeriods = [&](int within) {
		for (size_t i = 0; i < timers.size(); i++) {
			bigtime_t interval = kIntervals[i];
			SCOPED_TRACE(interval);
			itimerspec setting = {};
			EXPECT_EQ(timerfd_gettime(timers[i], &setting), 0);
			EXPECT_EQ(setting.it_interval.tv_sec, interval / 1000000);
			EXPECT_EQ(setting.it_interval.tv_nsec, interval % 1000000 * 1000);
			bigtime_t left = setting.it_value.tv_sec * bigtime_t(1000000)
				+ setting.it_value.tv_nsec / 1000;
			EXPECT_GT(left, 0);
			EXPECT_LE(left, within * interval);
		}
	};

	Play(watcher, [&] {
		watcher.Hold();
		for (bigtime_t interval : kIntervals) {
			std::set<int> before = Timers();
			runners.push_back(std::make_unique<BMessageRunner>(
				BMessenger(&watcher), &tick, interval));
			EXPECT_EQ(runners.back()->InitCheck(), B_OK);
			std::vector<int> made;
			for (int fd : Timers()) {
				if (before.count(fd) == 0)
					made.push_back(fd);
			}
			EXPECT_EQ(made.size(), 1u);
			timers.push_back(made.empty() ? -1 : made.front());
		}
		expectPeriods(1);
		watcher.Release();
		watcher.WaitUntilHandled();
		expectPeriods(2);
		runners.clear();
	});
}


TEST_F(LoopTest, EventsWhileTheLoopIsBlockedKeepTheirOrder)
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
TEST_F(LoopTest, RunnerSendsItsCountWhetherTheLoopWaitsOrWorks)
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
