// What another user can plant, and a pid that goes to a newcomer, do not
// turn the roster or the kernel calls on a process that is not meant.
#include "Watcher.h"

#include <filesystem>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/roster/adapters/TeamTable.h"

namespace {

std::vector<std::string>
AsNobody(std::vector<std::string> argv)
{
	argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup",
		"--clear-groups"});
	return argv;
}


// A copy of sleep, a program that is no application.
void
InstallSleep(const std::string& path)
{
	BootVolumeTest::Run({"mkdir", "-p", path.substr(0, path.rfind('/'))});
	BootVolumeTest::Run({"cp", "/bin/sleep", path});
}


struct Forgery {
	friend void PrintTo(const Forgery& forgery, std::ostream* out)
	{
		*out << forgery.name;
	}

	const char* name;
	bool asNobody;
	// Plants the file `port` (a port name of an innocent process), given the
	// path of the watcher's own port.
	std::function<std::vector<std::string>(const std::string& port,
		const std::string& watcherPort)> command;
	bool holdsOn;  // the command runs on, holding what it made
};


class ForgedPortTest : public RosterTest,
	public testing::WithParamInterface<Forgery> {
protected:
	void SetUp() override
	{
		RosterTest::SetUp();
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root to play another user";
		if (GetParam().asNobody && Run(AsNobody({FORGE_PATH})) != 2)
			GTEST_SKIP() << "nobody cannot run " << FORGE_PATH << " from here";
	}
};

}


TEST_P(ForgedPortTest, NamesNoApplication)
{
	const Forgery& forgery = GetParam();
	std::string program = Path("beos/bin/innocent");
	InstallSleep(program);
	pid_t innocent = Spawn({program, "600"});
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	std::shared_ptr<BPrivate::Process> process;
	ASSERT_TRUE(WaitFor([&] {
		process = BPrivate::Process::Open(innocent);
		return process != nullptr
			&& process->Executable().find("innocent") != std::string::npos;
	}));
	std::string port = BPrivate::PortFolderPath() + "/" + BPrivate::PortFileName(
		{innocent, process->StartTime(), 0x1234, kNetserverSignature});
	pid_t netserver = -1;

	Play(watcher, [&] {
		std::vector<std::string> command = forgery.command(port,
			PortOf(getpid()));
		if (forgery.asNobody)
			command = AsNobody(command);
		if (forgery.holdsOn)
			Spawn(command);
		else
			EXPECT_EQ(Run(command), 0);
		struct stat st;
		ASSERT_TRUE(WaitFor([&] { return lstat(port.c_str(), &st) == 0; }));
		// Notices come in the order things happen: once the real one's
		// launch is in, the forgery would have been announced before it.
		netserver = StartNetserver();
		WaitFor([&] { return !watcher.Notices(kNetserverSignature).empty(); });
		EXPECT_EQ(be_roster->TeamFor(kNetserverSignature), netserver);
		EXPECT_EQ(BMessenger(kNetserverSignature).Team(), netserver);
		status_t status;
		BMessenger toInnocent(nullptr, innocent, &status);
		EXPECT_NE(status, B_OK);
	});

	ExpectNotices(watcher.Notices(kNetserverSignature),
		{{B_SOME_APP_LAUNCHED, netserver}});
	EXPECT_FALSE(process->HasEnded());
}


INSTANTIATE_TEST_SUITE_P(Trust, ForgedPortTest, testing::Values(
	Forgery{"PlainFileOfAnotherUser", true,
		[](const std::string& port, const std::string&) {
			return std::vector<std::string>{"touch", port}; }, false},
	Forgery{"SocketOfAnotherUser", true,
		[](const std::string& port, const std::string&) {
			return std::vector<std::string>{FORGE_PATH, "socket", port}; }, true},
	Forgery{"LinkToThisUsersPort", true,
		[](const std::string& port, const std::string& watcherPort) {
			return std::vector<std::string>{"ln", "-s", watcherPort, port}; },
		false},
	// Of the right user, but not held by the process it names.
	Forgery{"SocketNotHeldByTheNamedProcess", false,
		[](const std::string& port, const std::string&) {
			return std::vector<std::string>{FORGE_PATH, "socket", port}; }, true}),
	[](const testing::TestParamInfo<Forgery>& test) {
		return std::string(test.param.name); });


TEST_F(RosterTest, HardLinkOfAPortUnderAnotherSignatureIsNotThatPort)
{
	// Where the kernel lets users link others' files, anyone could do this
	// to a port of root's; the port's owner does it here.
	Watcher watcher;
	auto self = BPrivate::Process::Open(getpid());
	std::string other = BPrivate::PortFolderPath() + "/"
		+ BPrivate::PortFileName({getpid(), self->StartTime(), 0xabc,
			kNetserverSignature});
	ASSERT_EQ(link(PortOf(getpid()).c_str(), other.c_str()), 0);

	auto withSignature = [](const char* signature) {
		return BPrivate::PortFile::Find([signature](const BPrivate::PortName&
			name) { return name.signature == signature; }).size();
	};
	EXPECT_EQ(withSignature(kNetserverSignature), 0u);
	EXPECT_EQ(withSignature(kWatcherSignature), 1u);
}


TEST_F(RosterTest, FloodOfAnotherUsersPortsIsNotSeen)
{
	if (geteuid() != 0 || Run(AsNobody({FORGE_PATH})) != 2)
		GTEST_SKIP() << "needs root and a forge that nobody can run";
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	// Named as a net_server of nobody's, which nobody's own forge is.
	pid_t netserver = -1;

	Play(watcher, [&] {
		pid_t forger = Spawn(AsNobody({FORGE_PATH, "port",
			BPrivate::PortFolderPath(), kNetserverSignature}));
		std::string name = BPrivate::PortFileName({forger, 1, 2,
			kNetserverSignature});
		EXPECT_EQ(Run(AsNobody({FORGE_PATH, "flood", BPrivate::PortFolderPath(),
			name, "2000"})), 0);
		netserver = StartNetserver();
		WaitFor([&] { return !watcher.Notices(kNetserverSignature).empty(); });
	});

	ExpectNotices(watcher.Notices(kNetserverSignature),
		{{B_SOME_APP_LAUNCHED, netserver}});
}


TEST_F(RosterTest, ReusedPidIsNotTheTeamItWas)
{
	std::string stranger = Path("beos/bin/stranger");
	InstallSleep(stranger);
	pid_t taker = Spawn({TAKE_PID_PATH, NET_SERVER_PATH, "--grow", "0", "--",
		stranger, "600"});
	team_id team = -1;
	ASSERT_TRUE(WaitFor([&] {
		team = be_roster->TeamFor(kNetserverSignature);
		return team > 0;
	}));
	status_t status;
	BMessenger netserver(nullptr, team, &status);
	ASSERT_EQ(status, B_OK);
	team_info info;
	ASSERT_EQ(get_team_info(team, &info), B_OK);

	// It quits; at once a stranger gets its pid.
	netserver.SendMessage(B_QUIT_REQUESTED);
	int exitStatus;
	ASSERT_EQ(waitpid(taker, &exitStatus, 0), taker);
	fSpawned = {team};
	int taken = WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1;
	if (taken == 77)
		GTEST_SKIP() << "pids cannot be chosen here";
	ASSERT_EQ(taken, 0);
	std::shared_ptr<BPrivate::Process> newcomer;
	ASSERT_TRUE(WaitFor([&] {
		newcomer = BPrivate::Process::Open(team);
		return newcomer != nullptr && newcomer->Executable() == stranger;
	}));

	int32 cookie = 0;
	area_info area;
	EXPECT_NE(get_team_info(team, &info), B_OK);
	EXPECT_NE(get_next_area_info(team, &cookie, &area), B_OK);
	EXPECT_NE(netserver.SendMessage(B_QUIT_REQUESTED), B_OK);
	BMessenger again(nullptr, team, &status);
	EXPECT_NE(status, B_OK);
	EXPECT_NE(kill_team(team), B_OK);
	EXPECT_FALSE(newcomer->HasEnded());
}


namespace {

// A child that waits to be killed.
pid_t
ForkWaiting()
{
	pid_t child = fork();
	if (child == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		for (;;)
			pause();
	}
	return child;
}


void
KillAll(std::vector<pid_t>& children)
{
	for (pid_t child : children) {
		// Not -1, which would reach every process.
		if (child > 0) {
			BootVolumeTest::Signal(child, SIGKILL);
			BootVolumeTest::Reap(child);
		}
	}
	children.clear();
}

}


// A team handed out as ended (its application launched and quit before it
// could be bound) names no process afterwards, though its pid is now that
// of a process that runs: here children that nothing bound. Two are handed
// out one after the other, the second's pid just past the first's, as the
// system gives pids out while nothing else forks, so that the second is
// the one just past the end of what the table holds.
TEST(TeamTable, EndedTeamNamesNoProcessThatHasItsPidNow)
{
	for (pid_t count : {1, 2}) {
		SCOPED_TRACE(std::to_string(count) + " handed out");
		std::vector<pid_t> children;
		for (int attempt = 0; attempt < 100; attempt++) {
			KillAll(children);
			while (static_cast<pid_t>(children.size()) < count)
				children.push_back(ForkWaiting());
			if (children.back() - children.front() == count - 1)
				break;
		}
		for (pid_t child : children)
			ASSERT_GT(child, 0);
		for (pid_t child : children)
			EXPECT_TRUE(BPrivate::TeamTable::BindEnded(child));
		for (pid_t child : children) {
			EXPECT_TRUE(BPrivate::TeamTable::Resolve(child) == nullptr)
				<< child;
			EXPECT_NE(BPrivate::Process::Open(child), nullptr) << child;
		}
		KillAll(children);
	}
}


namespace {

// A line of the table with or without a user= that names nobody.
struct UserLine {
	friend void PrintTo(const UserLine& line, std::ostream* out)
	{
		*out << line.name;
	}

	const char* name;
	const char* options;
	bool namesNobody;
};


class UserLineTest : public RosterTest,
	public testing::WithParamInterface<UserLine> {
protected:
	void SetUp() override
	{
		RosterTest::SetUp();
		if (geteuid() != 0 || Run(AsNobody({FORGE_PATH})) != 2)
			GTEST_SKIP() << "needs root and a forge that nobody can run";
	}
};

}


// Nobody's run of the line's program is an application where the line
// names nobody, and none where it does not; nobody's own port under the
// signature is none either way.
TEST_P(UserLineTest, NobodysProgramAndPort)
{
	const UserLine& line = GetParam();
	const char* signature = "application/x-vnd.test-service";
	std::string program = InstallForeignProgram(signature);
	Write("beos/etc/app_signatures", std::string(signature) + " " + program
		+ " " + line.options + "\n");
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t ofNobody = -1;
	pid_t ofRoot = -1;

	Play(watcher, [&] {
		pid_t forger = Spawn(AsNobody({FORGE_PATH, "port",
			BPrivate::PortFolderPath(), signature}));
		// Its port is there, though not believed.
		std::string prefix = std::to_string(forger) + "-";
		ASSERT_TRUE(WaitFor([&] {
			for (const auto& entry : std::filesystem::directory_iterator(
					BPrivate::PortFolderPath())) {
				if (entry.path().filename().string().starts_with(prefix))
					return true;
			}
			return false;
		}));
		ofNobody = Spawn(AsNobody({program, "600"}));
		ASSERT_TRUE(WaitFor([&] {
			std::shared_ptr<BPrivate::Process> process
				= BPrivate::Process::Open(ofNobody);
			return process != nullptr && process->Executable() == program;
		}));
		// Notices come in the order things happen: once root's run is in,
		// nobody's would have been announced before it.
		ofRoot = Spawn({program, "600"});
		WaitFor([&] {
			return watcher.Notices(signature).size()
				== (line.namesNobody ? 2u : 1u);
		});
		EXPECT_EQ(be_roster->TeamFor(signature),
			line.namesNobody ? ofNobody : ofRoot);
	});

	if (line.namesNobody) {
		ExpectNotices(watcher.Notices(signature),
			{{B_SOME_APP_LAUNCHED, ofNobody}, {B_SOME_APP_LAUNCHED, ofRoot}});
	} else {
		ExpectNotices(watcher.Notices(signature),
			{{B_SOME_APP_LAUNCHED, ofRoot}});
	}
}


INSTANTIATE_TEST_SUITE_P(Trust, UserLineTest, testing::Values(
	UserLine{"NamesNobody", "user=nobody", true},
	UserLine{"NamesAnotherUser", "user=daemon", false},
	UserLine{"NamesNoUser", "", false}),
	[](const testing::TestParamInfo<UserLine>& test) {
		return std::string(test.param.name); });
