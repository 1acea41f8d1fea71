// A team bound with its tree's memory against a real pre-fork server (the
// prefork-server helper): a master holding 64 MB and three workers that
// only read them.
#include "BootVolumeTest.h"

#include <OS.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "linux/process/Proc.h"
#include "linux/process/Process.h"
#include "linux/process/ProcessTree.h"
#include "linux/process/TreeKill.h"
#include "linux/process/TreeMemory.h"
#include "linux/support/FileDescriptor.h"
#include "linux/roster/TeamTable.h"

using namespace BPrivate;

namespace {

const uint64 kFilled = uint64(64) << 20;
const size_t kWorkers = 3;


// What /proc says of a process without the platform's readers: its
// mappings and the Rss of all of them.
struct Seen {
	int32 areas = 0;
	uint64 resident = 0;
};


Seen
SeenInProc(pid_t pid)
{
	Seen seen;
	std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
	for (std::string line; std::getline(maps, line);)
		seen.areas++;
	std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
	for (std::string line; std::getline(rollup, line);) {
		unsigned long long kilobytes;
		if (sscanf(line.c_str(), "Rss: %llu kB", &kilobytes) == 1)
			seen.resident = kilobytes * 1024;
	}
	return seen;
}


uint64
SumOfAreas(team_id team)
{
	uint64 total = 0;
	int32 cookie = 0;
	area_info info;
	while (get_next_area_info(team, &cookie, &info) == B_OK)
		total += info.ram_size;
	return total;
}

}


class TreeTest : public BootVolumeTest {
protected:
	void TearDown() override
	{
		// The workers are not this process's children: each is ended by
		// its pid; the master is reaped with what Spawn started.
		for (pid_t pid : Pids())
			kill(pid, SIGKILL);
		BootVolumeTest::TearDown();
	}

	// Starts the server with these options besides its pid file; true once
	// the master and its workers are listed there.
	bool StartTree(std::vector<std::string> options)
	{
		std::vector<std::string> argv = {PREFORK_SERVER_PATH, "--pids",
			Path("pids"), "--fill", "64", "--workers",
			std::to_string(kWorkers)};
		argv.insert(argv.end(), options.begin(), options.end());
		fMaster = Spawn(argv);
		return WaitFor([&] { return Pids().size() == kWorkers + 1; });
	}

	// The master's pid, then its workers'.
	std::vector<pid_t> Pids() const
	{
		std::istringstream lines(Read("pids"));
		std::vector<pid_t> pids;
		for (pid_t pid; lines >> pid;)
			pids.push_back(pid);
		return pids;
	}

	pid_t fMaster = -1;
};


TEST_F(TreeTest, TreeIsOneTeamOfAllItsProcesses)
{
	ASSERT_TRUE(StartTree({}));
	std::vector<pid_t> pids = Pids();
	ASSERT_EQ(pids[0], fMaster);
	Seen all;
	for (pid_t pid : pids) {
		Seen seen = SeenInProc(pid);
		all.areas += seen.areas;
		all.resident += seen.resident;
	}
	Seen master = SeenInProc(fMaster);
	std::shared_ptr<Process> process = Process::Open(fMaster);
	ASSERT_NE(process, nullptr);

	struct Case {
		MemoryScope memory;
		int32 areas;
		int32 threads;
	} cases[] = {
		{MemoryScope::kTree, all.areas, kWorkers + 1},
		{MemoryScope::kProcess, master.areas, 1},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.memory == MemoryScope::kTree ? "tree" : "process");
		team_id team = TeamTable::Bind(process, test.memory);
		team_info info;
		ASSERT_EQ(get_team_info(team, &info), B_OK);
		EXPECT_EQ(info.area_count, test.areas);
		EXPECT_EQ(info.thread_count, test.threads);
		// The root's arguments, as far as they fit.
		std::string args = std::string(PREFORK_SERVER_PATH) + " --pids "
			+ Path("pids") + " --fill 64 --workers 3";
		EXPECT_EQ(info.args, args.substr(0, sizeof(info.args) - 1));
		EXPECT_EQ(info.uid, getuid());
		// Workers map the master's files and nothing else.
		team_info alone;
		TeamTable::Bind(process, MemoryScope::kProcess);
		ASSERT_EQ(get_team_info(team, &alone), B_OK);
		EXPECT_EQ(info.image_count, alone.image_count);
	}
	// Through the process alone, the master's Rss.
	uint64 own = SumOfAreas(TeamTable::Bind(process, MemoryScope::kProcess));
	EXPECT_NEAR(static_cast<double>(own), static_cast<double>(master.resident),
		1024.0 * 1024);
	EXPECT_GT(all.resident, (kWorkers + 1) * kFilled);
}


// With the frames (as root), each page of the tree counts once: the
// master's 64 MB and little more, not once per worker.
TEST_F(TreeTest, EachPageOfTheTreeCountsOnce)
{
	if (TreeMemory::Best() != TreeMemory::Counting::kFrames)
		GTEST_SKIP() << "frames are not shown here (needs root)";
	ASSERT_TRUE(StartTree({}));
	std::shared_ptr<Process> process = Process::Open(fMaster);
	ASSERT_NE(process, nullptr);
	team_id team = TeamTable::Bind(process, MemoryScope::kTree);
	team_info info;
	ASSERT_EQ(get_team_info(team, &info), B_OK);
	uint64 total = SumOfAreas(team);
	EXPECT_GE(total, kFilled);
	EXPECT_LT(total, kFilled + (uint64(16) << 20));
	// The workers' own pages besides the master's.
	uint64 master = SumOfAreas(TeamTable::Bind(process,
		MemoryScope::kProcess));
	EXPECT_GT(total, master);
}


// Without them, each area's Pss: the 64 MB that four processes share count
// a quarter in each, once in all.
TEST_F(TreeTest, ProportionalSharesAddUpToThePagesOnce)
{
	ASSERT_TRUE(StartTree({}));
	std::shared_ptr<Process> process = Process::Open(fMaster);
	ASSERT_NE(process, nullptr);
	TreeMemory tree(TreeMemory::Counting::kProportional);
	ASSERT_TRUE(tree.ReadSample(process, false));
	ASSERT_EQ(tree.Members().size(), kWorkers + 1);
	uint64 total = 0;
	for (int32 index = 0; index < tree.AreaCount(); index++)
		total += tree.Counted(index);
	// Shared libraries count their share of every process that maps them,
	// this test's too.
	EXPECT_GE(total, kFilled - (uint64(1) << 20));
	EXPECT_LT(total, kFilled + (uint64(16) << 20));
}


TEST_F(TreeTest, KillLeavesNoProcessOfTheTree)
{
	ASSERT_TRUE(StartTree({"--ignore-term"}));
	std::vector<std::shared_ptr<Process>> processes;
	for (pid_t pid : Pids()) {
		processes.push_back(Process::Open(pid));
		ASSERT_NE(processes.back(), nullptr);
	}
	team_id team = TeamTable::Bind(processes[0], MemoryScope::kTree);
	EXPECT_EQ(kill_team(team), B_OK);
	for (const std::shared_ptr<Process>& process : processes) {
		EXPECT_TRUE(WaitFor([&] { return process->HasEnded(); }))
			<< process->Pid();
	}
}


namespace {

std::vector<pid_t>
PidsOf(const ProcessTree& tree)
{
	std::vector<pid_t> pids;
	for (const std::shared_ptr<Process>& member : tree.Members())
		pids.push_back(member->Pid());
	return pids;
}

}


// A process whose parent ends goes to a reaper: back into the tree when
// the root reaps orphans (a child subreaper), out of it otherwise; so it
// is while its parent lingers unreaped, and once the parent is reaped.
// The same tree looks each time, as a sample's does.
TEST(ProcessTree, FollowsAnOrphanToItsReaper)
{
	for (bool reaper : {true, false}) {
		SCOPED_TRACE(reaper ? "the root reaps orphans" : "the host reaps them");
		int said[2], go[2], reap[2], reaped[2];
		for (int* ends : {said, go, reap, reaped})
			ASSERT_EQ(pipe(ends), 0);
		pid_t root = fork();
		if (root == 0) {
			if (reaper && prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
				_exit(1);
			pid_t middle = fork();
			if (middle == 0) {
				pid_t orphan = fork();
				if (orphan == 0) {
					for (;;)
						pause();
				}
				pid_t pids[2] = {getpid(), orphan};
				char byte;
				if (write(said[1], pids, sizeof(pids)) != sizeof(pids)
					|| read(go[0], &byte, 1) != 1)
					_exit(1);
				_exit(0);
			}
			// Reaps when told, and says once it has reaped the middle one.
			char byte;
			if (read(reap[0], &byte, 1) != 1)
				_exit(1);
			for (;;) {
				pid_t ended = wait(nullptr);
				if (ended < 0)
					pause();
				else if (ended == middle && write(reaped[1], "x", 1) != 1)
					_exit(1);
			}
		}
		ASSERT_GT(root, 0);
		pid_t pids[2];
		ASSERT_EQ(read(said[0], pids, sizeof(pids)), (ssize_t)sizeof(pids));
		pid_t middle = pids[0], orphan = pids[1];
		std::shared_ptr<Process> held = Process::Open(root);
		ASSERT_NE(held, nullptr);

		ProcessTree tree;
		tree.Find(held);
		EXPECT_EQ(PidsOf(tree), (std::vector<pid_t>{root, middle, orphan}));
		std::vector<pid_t> expected = {root};
		if (reaper)
			expected.push_back(orphan);

		// The middle one ends and lingers unreaped, its pid its own: its
		// child has a new parent already.
		ASSERT_EQ(write(go[1], "x", 1), 1);
		std::string stat = "/proc/" + std::to_string(middle) + "/stat";
		EXPECT_TRUE(BootVolumeTest::WaitFor([&] {
			std::string text;
			FileDescriptor file(open(stat.c_str(), O_RDONLY | O_CLOEXEC));
			ProcessStat read;
			return file.IsValid() && ReadWhole(file.Get(), text)
				&& ParseStat(text, read) && read.state == 'Z';
		}));
		tree.Find(held);
		EXPECT_EQ(PidsOf(tree), expected) << "the middle one unreaped";

		ASSERT_EQ(write(reap[1], "x", 1), 1);
		char byte;
		ASSERT_EQ(read(reaped[0], &byte, 1), 1);
		tree.Find(held);
		EXPECT_EQ(PidsOf(tree), expected) << "the middle one reaped";

		kill(orphan, SIGKILL);
		kill(root, SIGKILL);
		BootVolumeTest::Reap(root);
		for (int* ends : {said, go, reap, reaped}) {
			close(ends[0]);
			close(ends[1]);
		}
	}
}


namespace {

// A tracer that takes back every stop of its tracees and follows their
// forks: the root it starts forks children that live 2 ms as fast as it
// can, kRunning at a time, and no SIGSTOP ever holds any of them.
// The tracer's pid; the root's comes through the pipe. The tracer ends
// once the root has, and its tracees with it.
const int kRunning = 16;


pid_t
StartUnstoppableRoot(int said)
{
	pid_t tracer = fork();
	if (tracer != 0)
		return tracer;
	pid_t root = fork();
	if (root == 0) {
		if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0
			|| raise(SIGSTOP) != 0)
			_exit(1);
		// As fast as it can, some of its children always running.
		for (int running = 0;; running++) {
			if (running >= kRunning && wait(nullptr) > 0)
				running--;
			pid_t child = fork();
			if (child == 0) {
				usleep(2000);
				_exit(0);
			}
		}
	}
	int status;
	if (root < 0 || waitpid(root, &status, __WALL) != root
		|| ptrace(PTRACE_SETOPTIONS, root, nullptr,
			PTRACE_O_TRACEFORK | PTRACE_O_EXITKILL) != 0
		|| ptrace(PTRACE_CONT, root, nullptr, nullptr) != 0
		|| write(said, &root, sizeof(root)) != sizeof(root))
		_exit(1);
	for (;;) {
		pid_t pid = waitpid(-1, &status, __WALL);
		if (pid < 0)
			_exit(0);
		if (WIFEXITED(status) || WIFSIGNALED(status)) {
			if (pid == root)
				_exit(0);
			continue;
		}
		// A stop for a signal is taken back, SIGSTOP or not; the stop of
		// a new tracee, or at a fork, too.
		ptrace(PTRACE_CONT, pid, nullptr, nullptr);
	}
}

}


// A tree whose stops do not hold (a tracer takes them back) and that keeps
// forking is killed all the same: the kill waits for no stop to take hold,
// and the look for members not yet stopped ends.
TEST(ProcessTree, KillEndsATreeWhoseStopsAreTakenBack)
{
	int said[2];
	ASSERT_EQ(pipe(said), 0);
	pid_t tracer = StartUnstoppableRoot(said[1]);
	ASSERT_GT(tracer, 0);
	pid_t root;
	ASSERT_EQ(read(said[0], &root, sizeof(root)), (ssize_t)sizeof(root));
	std::shared_ptr<Process> held = Process::Open(root);
	ASSERT_NE(held, nullptr);

	std::atomic<bool> done(false);
	status_t result = B_ERROR;
	std::thread killing([&] {
		result = KillTree(held);
		done = true;
	});
	bool returned = BootVolumeTest::WaitFor([&] { return done.load(); });
	EXPECT_TRUE(returned) << "the kill never ends";
	if (!returned)
		kill(tracer, SIGKILL);
	killing.join();
	if (returned) {
		EXPECT_EQ(result, B_OK);
		EXPECT_TRUE(BootVolumeTest::WaitFor([&] { return held->HasEnded(); }));
	}
	kill(tracer, SIGKILL);
	BootVolumeTest::Reap(tracer);
	close(said[0]);
	close(said[1]);
}
