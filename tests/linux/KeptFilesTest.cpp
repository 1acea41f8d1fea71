// A team's sample through the files its process keeps open from one sample
// to the next: they follow the process as it changes, and never read
// another.
#include "BootVolumeTest.h"

#include <OS.h>

#include <errno.h>
#include <fstream>
#include <linux/sched.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/process/Process.h"
#include "TeamLine.h"
#include "linux/roster/adapters/TeamTable.h"

using namespace BPrivate;

namespace {

// What the child is told to do next.
enum Command : char { kMapMore = 'm', kRunSleep = 's' };
const int kMappingsAdded = 16;


// A child that waits for commands on a pipe: to map kMappingsAdded more
// areas of a written page each (shared ones, which never merge with their
// neighbours), then to say so; or to become sleep(1). Killed with the
// test's process.
class Child {
public:
	Child()
	{
		int commands[2], done[2];
		if (pipe(commands) != 0 || pipe(done) != 0)
			return;
		fPid = fork();
		if (fPid == 0) {
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			close(commands[1]);
			close(done[0]);
			Serve(commands[0], done[1]);
		}
		close(commands[0]);
		close(done[1]);
		fCommands = commands[1];
		fDone = done[0];
	}

	~Child()
	{
		if (fPid > 0) {
			kill(fPid, SIGKILL);
			BootVolumeTest::Reap(fPid);
		}
		close(fCommands);
		close(fDone);
	}

	pid_t Pid() const { return fPid; }

	// Returns once the child has done it; for kRunSleep, once sleep runs
	// with the C library loaded, as a fresh look at its maps shows.
	bool Tell(Command command)
	{
		char done;
		if (write(fCommands, &command, 1) != 1)
			return false;
		if (command == kMapMore)
			return read(fDone, &done, 1) == 1;
		return BootVolumeTest::WaitFor([this] {
			std::ifstream maps("/proc/" + std::to_string(fPid) + "/maps");
			bool sleep = false, library = false;
			std::string line;
			while (std::getline(maps, line)) {
				sleep = sleep || line.find("/sleep") != std::string::npos;
				library = library || (line.find(" r-xp ") != std::string::npos
					&& line.find("/libc") != std::string::npos);
			}
			return sleep && library;
		});
	}

	// Ends it; returns once it is a zombie, not yet reaped.
	bool End()
	{
		if (kill(fPid, SIGKILL) != 0)
			return false;
		siginfo_t info;
		return waitid(P_PID, static_cast<id_t>(fPid), &info,
			WEXITED | WNOWAIT) == 0;
	}

	void Reap()
	{
		BootVolumeTest::Reap(fPid);
		fPid = -1;
	}

private:
	[[noreturn]] static void Serve(int commands, int done)
	{
		size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
		char command;
		while (read(commands, &command, 1) == 1) {
			if (command == kRunSleep) {
				execl("/bin/sleep", "sleep", "60", (char*)nullptr);
				_exit(127);
			}
			for (int i = 0; i < kMappingsAdded; i++) {
				void* area = mmap(nullptr, page, PROT_READ | PROT_WRITE,
					MAP_SHARED | MAP_ANONYMOUS, -1, 0);
				if (area == MAP_FAILED)
					_exit(1);
				memset(area, 1, page);
			}
			if (write(done, &command, 1) != 1)
				_exit(1);
		}
		_exit(0);
	}

	pid_t fPid = -1;
	int fCommands = -1;
	int fDone = -1;
};


struct Sampled {
	status_t info;
	status_t walk;
	int32 areas;
	int32 images;
	uint64 ram;
	std::string args;
};


// The sample as the daemon takes it: the team's info, then the walk of its
// areas.
Sampled
Sample(team_id team)
{
	Sampled sampled = {};
	team_info info = {};
	sampled.info = get_team_info(team, &info);
	sampled.areas = info.area_count;
	sampled.images = info.image_count;
	sampled.args = info.args;
	int32 cookie = 0;
	area_info area;
	while ((sampled.walk = get_next_area_info(team, &cookie, &area)) == B_OK)
		sampled.ram += area.ram_size;
	if (cookie > 0)
		sampled.walk = B_OK;
	return sampled;
}


// The team of a child, bound as the roster binds a server's, so that its
// process and the files it keeps last from one sample to the next.
team_id
Bind(const std::shared_ptr<Process>& process)
{
	return TeamTable::Bind(process, LineWith(MemoryScope::kProcess));
}

}


// Mappings made between two samples are in the second, read through the
// same kept files as the first.
TEST(KeptFiles, AreasMadeBetweenSamplesAreCounted)
{
	Child child;
	ASSERT_GT(child.Pid(), 0);
	std::shared_ptr<Process> process = Process::Open(child.Pid());
	ASSERT_NE(process, nullptr);
	team_id team = Bind(process);

	Sampled before = Sample(team);
	std::shared_ptr<const FileDescriptor> maps
		= process->KeptFile(Process::Kept::kMaps);
	ASSERT_TRUE(child.Tell(kMapMore));
	Sampled after = Sample(team);

	ASSERT_EQ(before.info, B_OK);
	ASSERT_EQ(after.info, B_OK);
	EXPECT_EQ(before.walk, B_OK);
	EXPECT_EQ(after.walk, B_OK);
	EXPECT_EQ(process->KeptFile(Process::Kept::kMaps), maps);
	EXPECT_EQ(after.areas, before.areas + kMappingsAdded);
	EXPECT_GE(after.ram,
		before.ram + kMappingsAdded * uint64(sysconf(_SC_PAGESIZE)));
}


// A process that runs another program has memory of another: its kept
// files of the old memory are let go, and the sample is of the new one.
TEST(KeptFiles, ProgramRunAfterASampleIsSampled)
{
	Child child;
	ASSERT_GT(child.Pid(), 0);
	std::shared_ptr<Process> process = Process::Open(child.Pid());
	ASSERT_NE(process, nullptr);
	team_id team = Bind(process);

	Sampled before = Sample(team);
	ASSERT_TRUE(child.Tell(kRunSleep));
	Sampled after = Sample(team);

	ASSERT_EQ(before.info, B_OK);
	ASSERT_EQ(after.info, B_OK);
	EXPECT_NE(before.args.find("platform_tests"), std::string::npos)
		<< before.args;
	EXPECT_EQ(after.args, "sleep 60");
	EXPECT_EQ(after.walk, B_OK);
	EXPECT_GT(after.areas, 0);
	EXPECT_GE(after.images, 2);  // sleep and the C library
	EXPECT_GT(after.ram, 0u);
}


// Once the process has ended, as a zombie and once reaped, its team is
// gone, however recently its files were read.
TEST(KeptFiles, TeamThatEndedIsGone)
{
	for (bool reaped : {false, true}) {
		SCOPED_TRACE(reaped ? "reaped" : "a zombie");
		Child child;
		ASSERT_GT(child.Pid(), 0);
		std::shared_ptr<Process> process = Process::Open(child.Pid());
		ASSERT_NE(process, nullptr);
		team_id team = Bind(process);
		ASSERT_EQ(Sample(team).info, B_OK);

		ASSERT_TRUE(child.End());
		if (reaped)
			child.Reap();
		Sampled after = Sample(team);
		EXPECT_EQ(after.info, B_BAD_TEAM_ID);
		EXPECT_EQ(after.walk, B_BAD_TEAM_ID);
		EXPECT_EQ(after.areas, 0);
		EXPECT_EQ(after.ram, 0u);
	}
}


// The pid of a sampled process that ended goes to a newcomer at once: the
// team answers as ended, and the files the old process kept read nothing
// of the newcomer.
TEST(KeptFiles, PidTakenAgainIsNeverReadThroughKeptFiles)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to choose a pid";
	Child child;
	ASSERT_GT(child.Pid(), 0);
	std::shared_ptr<Process> process = Process::Open(child.Pid());
	ASSERT_NE(process, nullptr);
	team_id team = Bind(process);
	ASSERT_EQ(Sample(team).info, B_OK);
	ASSERT_NE(process->KeptFile(Process::Kept::kCmdline), nullptr);

	pid_t pid = child.Pid();
	ASSERT_TRUE(child.End());
	child.Reap();
	clone_args arguments = {};
	arguments.exit_signal = SIGCHLD;
	arguments.set_tid = reinterpret_cast<uintptr_t>(&pid);
	arguments.set_tid_size = 1;
	long newcomer = syscall(SYS_clone3, &arguments, sizeof(arguments));
	if (newcomer == 0) {
		execl("/bin/sleep", "sleep", "60", (char*)nullptr);
		_exit(127);
	}
	if (newcomer < 0 && (errno == EPERM || errno == ENOSYS))
		GTEST_SKIP() << "pids cannot be chosen here";
	ASSERT_EQ(newcomer, pid) << strerror(errno);
	bool runsSleep = BootVolumeTest::WaitFor([&] {
		std::string command;
		std::shared_ptr<Process> now = Process::Open(pid);
		return now != nullptr && now->ReadFile("cmdline", command)
			&& command.rfind("sleep", 0) == 0;
	});

	std::string command;
	bool read = process->ReadKeptFile(Process::Kept::kCmdline, command);
	std::string mappings;
	bool mapped = process->ReadKeptFile(Process::Kept::kMaps, mappings);
	Sampled after = Sample(team);
	kill(pid, SIGKILL);
	BootVolumeTest::Reap(pid);

	ASSERT_TRUE(runsSleep);
	EXPECT_TRUE(!read || command.empty()) << command;
	EXPECT_TRUE(!mapped || mappings.empty()) << mappings;
	EXPECT_EQ(after.info, B_BAD_TEAM_ID);
	EXPECT_EQ(after.walk, B_BAD_TEAM_ID);
}


// The process of a team that ended is let go of, with its descriptor and
// the files it kept, once the team is found ended, though its last sample
// had no walk after it (the quit wait asks for the team's info alone).
TEST(KeptFiles, EndedProcessIsLetGo)
{
	Child child;
	ASSERT_GT(child.Pid(), 0);
	std::shared_ptr<Process> process = Process::Open(child.Pid());
	ASSERT_NE(process, nullptr);
	team_id team = Bind(process);
	team_info info;
	ASSERT_EQ(get_team_info(team, &info), B_OK);
	std::weak_ptr<Process> held = process;
	process.reset();

	ASSERT_TRUE(child.End());
	child.Reap();
	EXPECT_EQ(get_team_info(team, &info), B_BAD_TEAM_ID);
	EXPECT_TRUE(held.expired());
}
