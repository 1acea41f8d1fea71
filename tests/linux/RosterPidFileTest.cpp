// The applications that pid files name against real processes: which file
// is believed, what its changes and its going do, and the folders watched
// for it.
#include "Watcher.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>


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
