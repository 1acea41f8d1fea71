// A team bound with its tree's memory against a real pre-fork server (the
// prefork-server helper): a master holding 64 MB and three workers that
// only read them.
#include "BootVolumeTest.h"

#include <OS.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <sched.h>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "linux/process/Proc.h"
#include "linux/process/Process.h"
#include "linux/process/TreeMembers.h"
#include "linux/process/TreeKill.h"
#include "linux/process/TreeMemory.h"
#include "linux/support/FileDescriptor.h"
#include "TeamLine.h"
#include "linux/roster/adapters/TeamTable.h"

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
			BootVolumeTest::Signal(pid, SIGKILL);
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
		team_id team = TeamTable::Bind(process, LineWith(test.memory));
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
		TeamTable::Bind(process, LineWith(MemoryScope::kProcess));
		ASSERT_EQ(get_team_info(team, &alone), B_OK);
		EXPECT_EQ(info.image_count, alone.image_count);
	}
	// Through the process alone, the master's Rss.
	uint64 own = SumOfAreas(TeamTable::Bind(process,
		LineWith(MemoryScope::kProcess)));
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
	team_id team = TeamTable::Bind(process, LineWith(MemoryScope::kTree));
	team_info info;
	ASSERT_EQ(get_team_info(team, &info), B_OK);
	uint64 total = SumOfAreas(team);
	EXPECT_GE(total, kFilled);
	EXPECT_LT(total, kFilled + (uint64(16) << 20));
	// The workers' own pages besides the master's.
	uint64 master = SumOfAreas(TeamTable::Bind(process,
		LineWith(MemoryScope::kProcess)));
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
		total += tree.Counted(static_cast<size_t>(index));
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
	team_id team = TeamTable::Bind(processes[0],
		LineWith(MemoryScope::kTree));
	EXPECT_EQ(kill_team(team), B_OK);
	for (const std::shared_ptr<Process>& process : processes) {
		EXPECT_TRUE(WaitFor([&] { return process->HasEnded(); }))
			<< process->Pid();
	}
}


namespace {

std::vector<pid_t>
PidsOf(const TreeMembers& tree)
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
TEST(TreeMembers, FollowsAnOrphanToItsReaper)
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

		TreeMembers tree;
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
			StatLine read;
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

		BootVolumeTest::Signal(orphan, SIGKILL);
		BootVolumeTest::Signal(root, SIGKILL);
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
TEST(TreeMembers, KillEndsATreeWhoseStopsAreTakenBack)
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
		BootVolumeTest::Signal(tracer, SIGKILL);
	killing.join();
	if (returned) {
		EXPECT_EQ(result, B_OK);
		EXPECT_TRUE(BootVolumeTest::WaitFor([&] { return held->HasEnded(); }));
	}
	BootVolumeTest::Signal(tracer, SIGKILL);
	BootVolumeTest::Reap(tracer);
	close(said[0]);
	close(said[1]);
}


// Both ways of finding members, by each member's children files and by
// every process's stat line, find the same tree.
TEST_F(TreeTest, ChildrenFilesAndParentsFindTheSameMembers)
{
	ASSERT_TRUE(StartTree({}));
	std::shared_ptr<Process> process = Process::Open(fMaster);
	ASSERT_NE(process, nullptr);
	std::vector<pid_t> expected = Pids();
	std::sort(expected.begin(), expected.end());
	for (TreeMembers::Source source
			: {TreeMembers::Source::kChildren, TreeMembers::Source::kParents}) {
		SCOPED_TRACE(source == TreeMembers::Source::kChildren ? "children"
			: "parents");
		TreeMembers tree(source);
		tree.Find(process);
		std::vector<pid_t> found = PidsOf(tree);
		EXPECT_EQ(found.front(), fMaster);
		std::sort(found.begin(), found.end());
		EXPECT_EQ(found, expected);
	}
}


namespace {

// The state letter of the pid's stat line; 0 when it cannot be read.
char
StateOf(pid_t pid)
{
	std::string text;
	FileDescriptor file(open(("/proc/" + std::to_string(pid) + "/stat").c_str(),
		O_RDONLY | O_CLOEXEC));
	StatLine stat;
	return file.IsValid() && ReadWhole(file.Get(), text)
		&& ParseStat(text, stat) ? stat.state : 0;
}


// Whether the process runs, stopped by nobody: running or asleep, as the
// load of the moment has it.
bool
RunsUnstopped(pid_t pid)
{
	char state = StateOf(pid);
	return state == 'R' || state == 'S' || state == 'D';
}


bool
Contains(const std::vector<pid_t>& pids, pid_t pid)
{
	return std::find(pids.begin(), pids.end(), pid) != pids.end();
}


[[noreturn]] void
PauseForever()
{
	for (;;)
		pause();
}


// Runs the scenario as the first process of a pid namespace of its own,
// with a /proc of that namespace, and gives back what it says: a line per
// failed check, or a line that begins with "skip: " and says why it could
// not run.
std::string
InPidNamespace(const std::function<std::string()>& scenario)
{
	int said[2];
	if (pipe(said) != 0)
		return "cannot make a pipe";
	pid_t helper = fork();
	if (helper == 0) {
		close(said[0]);
		std::string text;
		if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
			text = std::string("skip: no pid namespace: ") + strerror(errno);
		else {
			pid_t first = fork();
			if (first == 0) {
				if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)
						!= 0
					|| mount("proc", "/proc", "proc",
						MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
					text = std::string("skip: no /proc of its own: ")
						+ strerror(errno);
				else
					text = scenario();
				if (write(said[1], text.data(), text.size()) < 0)
					_exit(1);
				// Every process of the namespace ends with it.
				_exit(0);
			}
			waitpid(first, nullptr, 0);
		}
		if (!text.empty() && write(said[1], text.data(), text.size()) < 0)
			_exit(1);
		_exit(0);
	}
	close(said[1]);
	std::string text;
	ReadWhole(said[0], text);
	close(said[0]);
	waitpid(helper, nullptr, 0);
	return text;
}


// A master whose worker, stopped by the kill's first look, is let go
// again (as a tracer might) and forks once the master has ended and been
// reaped; meanwhile the master's pid goes to a stranger, which forks too.
// The kill finds the worker's child and kills it with the worker, and
// leaves the stranger and its child alone, never stopped.
std::string
MasterEndsAndItsPidIsTaken(TreeMembers::Source source)
{
	std::string failures;
	auto expect = [&](bool holds, const char* what) {
		if (!holds)
			failures += std::string(what) + "\n";
	};
	int said[2], told[2];
	if (pipe(said) != 0 || pipe(told) != 0)
		return "cannot make the pipes\n";
	pid_t master = fork();
	if (master == 0) {
		pid_t worker = fork();
		if (worker == 0) {
			for (char byte; read(told[0], &byte, 1) == 1;) {
				pid_t child = fork();
				if (child == 0)
					PauseForever();
				if (write(said[1], &child, sizeof(child)) != sizeof(child))
					_exit(1);
			}
			_exit(0);
		}
		if (write(said[1], &worker, sizeof(worker)) != sizeof(worker))
			_exit(1);
		PauseForever();
	}
	pid_t worker;
	if (read(said[0], &worker, sizeof(worker)) != sizeof(worker))
		return "the master did not start its worker\n";
	std::shared_ptr<Process> held = Process::Open(master);
	std::shared_ptr<Process> heldWorker = Process::Open(worker);
	if (held == nullptr || heldWorker == nullptr)
		return "cannot hold the master and its worker\n";

	TreeKill kill(held, source);
	kill.Look();
	std::vector<pid_t> members;
	for (const std::shared_ptr<Process>& member : kill.Members())
		members.push_back(member->Pid());
	expect(members == std::vector<pid_t>({master, worker}),
		"the first look finds the master and its worker");
	expect(BootVolumeTest::WaitFor([&] { return StateOf(worker) == 'T'; }),
		"the worker is stopped");

	BootVolumeTest::Signal(master, SIGKILL);
	waitpid(master, nullptr, 0);
	BootVolumeTest::Signal(worker, SIGCONT);
	pid_t child;
	if (write(told[1], "x", 1) != 1
		|| read(said[0], &child, sizeof(child)) != sizeof(child))
		return "the worker did not fork\n";
	std::shared_ptr<Process> heldChild = Process::Open(child);

	FileDescriptor last(open("/proc/sys/kernel/ns_last_pid",
		O_WRONLY | O_CLOEXEC));
	std::string before = std::to_string(master - 1);
	if (!last.IsValid()
		|| write(last.Get(), before.data(), before.size())
			!= static_cast<ssize_t>(before.size()))
		return std::string("skip: cannot choose the next pid: ")
			+ strerror(errno);
	pid_t stranger = fork();
	if (stranger == 0) {
		pid_t its = fork();
		if (its == 0)
			PauseForever();
		if (write(said[1], &its, sizeof(its)) != sizeof(its))
			_exit(1);
		PauseForever();
	}
	pid_t its;
	if (stranger != master
		|| read(said[0], &its, sizeof(its)) != sizeof(its))
		return "the stranger did not get the master's pid\n";

	kill.Look();
	members.clear();
	for (const std::shared_ptr<Process>& member : kill.Members()) {
		if (!member->HasEnded())
			members.push_back(member->Pid());
	}
	expect(Contains(members, child),
		"the child the worker made after the master ended is a member");
	expect(!Contains(members, its) && !Contains(members, stranger),
		"neither the stranger nor its child is a member");
	expect(kill.Kill() == B_OK, "the kill of a root that ended succeeds");
	expect(BootVolumeTest::WaitFor([&] {
			return heldWorker->HasEnded() && heldChild != nullptr
				&& heldChild->HasEnded();
		}), "the worker and its child are killed");
	expect(RunsUnstopped(stranger) && RunsUnstopped(its),
		"the stranger and its child run on, never stopped");
	return failures;
}

}


// The kill keeps to the processes it found: the children of a member that
// runs, wherever it has gone, and never those of a pid whose member ended.
TEST(TreeKill, KeepsToTheProcessesItFound)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root, for a pid namespace whose next pid it sets";
	for (TreeMembers::Source source
			: {TreeMembers::Source::kChildren, TreeMembers::Source::kParents}) {
		SCOPED_TRACE(source == TreeMembers::Source::kChildren ? "children"
			: "parents");
		std::string said = InPidNamespace([source] {
			return MasterEndsAndItsPidIsTaken(source);
		});
		if (said.rfind("skip: ", 0) == 0)
			GTEST_SKIP() << said.substr(6);
		EXPECT_EQ(said, "");
	}
}


namespace {

// Reaps this process's children; true once it has none left.
bool
NoChildLeft()
{
	pid_t reaped;
	while ((reaped = waitpid(-1, nullptr, WNOHANG)) > 0) {
	}
	return reaped < 0 && errno == ECHILD;
}


// Kills and reaps what is left of this process's children.
void
EndChildren()
{
	while (!NoChildLeft()) {
		std::string text;
		FileDescriptor file(open(("/proc/self/task/" + std::to_string(gettid())
			+ "/children").c_str(), O_RDONLY | O_CLOEXEC));
		if (!file.IsValid() || !ReadWhole(file.Get(), text))
			return;
		std::istringstream pids(text);
		for (pid_t pid; pids >> pid;)
			BootVolumeTest::Signal(pid, SIGKILL);
		waitpid(-1, nullptr, 0);
	}
}


// A child that shares its parent's memory and waits to be killed: made
// in a few microseconds, with nothing of the parent's to copy.
__attribute__((no_sanitize_address)) int
WaitToBeKilled(void*)
{
	for (;;)
		syscall(SYS_pause);
}

}


// Workers that fork all along, each keeping a few children that wait to be
// killed and ending the oldest as it makes a new one: a child made between
// a look and the kill would be left. Nothing of the tree is left, its
// processes brought back to this process as they are orphaned.
TEST(TreeKill, TreeThatForksAllAlongLeavesNothing)
{
	const int kForkers = 4;
	const size_t kKept = 8;
	ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
	int said[2];
	ASSERT_EQ(pipe(said), 0);
	pid_t root = fork();
	if (root == 0) {
		for (int forker = 0; forker < kForkers; forker++) {
			if (fork() != 0)
				continue;
			const size_t kStack = 65536;
			std::deque<std::pair<pid_t, void*>> children;
			for (;;) {
				void* stack = mmap(nullptr, kStack, PROT_READ | PROT_WRITE,
					MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
				pid_t child = stack == MAP_FAILED ? -1 : clone(WaitToBeKilled,
					static_cast<char*>(stack) + kStack, CLONE_VM | SIGCHLD,
					nullptr);
				if (child < 0)
					_exit(1);
				children.emplace_back(child, stack);
				if (children.size() == kKept && write(said[1], "x", 1) != 1)
					_exit(1);
				if (children.size() > kKept) {
					kill(children.front().first, SIGKILL);
					waitpid(children.front().first, nullptr, 0);
					munmap(children.front().second, kStack);
					children.pop_front();
				}
			}
		}
		PauseForever();
	}
	ASSERT_GT(root, 0);
	// Each forker says once that it forks.
	char byte;
	for (int forker = 0; forker < kForkers; forker++)
		ASSERT_EQ(read(said[0], &byte, 1), 1);
	std::shared_ptr<Process> held = Process::Open(root);
	ASSERT_NE(held, nullptr);
	EXPECT_EQ(KillTree(held), B_OK);
	EXPECT_TRUE(BootVolumeTest::WaitFor(NoChildLeft))
		<< "a process of the tree is left";
	EndChildren();
	prctl(PR_SET_CHILD_SUBREAPER, 0);
	close(said[0]);
	close(said[1]);
}


// A child made by a thread other than the main one is listed under that
// thread: it is a member all the same.
TEST(TreeMembers, FindsTheChildOfAnyThread)
{
	int said[2];
	ASSERT_EQ(pipe(said), 0);
	pid_t root = fork();
	if (root == 0) {
		std::thread forking([&] {
			pid_t child = fork();
			if (child == 0)
				PauseForever();
			if (write(said[1], &child, sizeof(child)) != sizeof(child))
				_exit(1);
			PauseForever();
		});
		PauseForever();
	}
	ASSERT_GT(root, 0);
	pid_t child;
	ASSERT_EQ(read(said[0], &child, sizeof(child)), (ssize_t)sizeof(child));
	std::shared_ptr<Process> held = Process::Open(root);
	ASSERT_NE(held, nullptr);
	for (TreeMembers::Source source
			: {TreeMembers::Source::kChildren, TreeMembers::Source::kParents}) {
		TreeMembers tree(source);
		tree.Find(held);
		EXPECT_EQ(PidsOf(tree), (std::vector<pid_t>{root, child}));
	}
	BootVolumeTest::Signal(child, SIGKILL);
	BootVolumeTest::Signal(root, SIGKILL);
	BootVolumeTest::Reap(root);
	close(said[0]);
	close(said[1]);
}


// A root that this process may not signal: the kill fails, so that the
// daemon says the tree could not be killed, and the processes that still
// run are named.
TEST(TreeKill, RootThatCannotBeSignalledIsSaid)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root, to have a process of root's signalled by "
			"another user";
	pid_t root = fork();
	if (root == 0)
		PauseForever();
	ASSERT_GT(root, 0);
	int said[2];
	ASSERT_EQ(pipe(said), 0);
	pid_t killer = fork();
	if (killer == 0) {
		close(said[0]);
		std::shared_ptr<Process> held = Process::Open(root);
		const uid_t kNobody = 65534;
		if (held == nullptr || dup2(said[1], STDERR_FILENO) < 0
			|| setresgid(kNobody, kNobody, kNobody) != 0
			|| setresuid(kNobody, kNobody, kNobody) != 0)
			_exit(2);
		_exit(KillTree(held) == B_OK ? 0 : 1);
	}
	ASSERT_GT(killer, 0);
	close(said[1]);
	std::string text;
	ReadWhole(said[0], text);
	close(said[0]);
	int status;
	ASSERT_EQ(waitpid(killer, &status, 0), killer);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
		<< "the kill of a root it may not signal succeeded";
	EXPECT_EQ(text, "platform: processes of the tree of pid "
		+ std::to_string(root) + " still run after its kill: "
		+ std::to_string(root) + "\n");
	EXPECT_TRUE(RunsUnstopped(root));
	BootVolumeTest::Signal(root, SIGKILL);
	BootVolumeTest::Reap(root);
}
