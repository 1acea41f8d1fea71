// The tree kill through a real control group: one made for the test under
// its own (cgroup v2), with a forking tree in it, and then a process of no
// member's beside the tree.
#include "BootVolumeTest.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/process/GroupJudge.h"
#include "linux/process/Proc.h"
#include "linux/process/Process.h"
#include "linux/process/TreeKill.h"
#include "linux/support/FileDescriptor.h"

using namespace BPrivate;

namespace {

std::string
ReadText(const std::string& path)
{
	std::string text;
	FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
	if (!file.IsValid() || !ReadWhole(file.Get(), text))
		return std::string();
	return text;
}


bool
WriteText(const std::string& path, const std::string& text)
{
	FileDescriptor file(open(path.c_str(), O_WRONLY | O_CLOEXEC));
	return file.IsValid() && write(file.Get(), text.data(), text.size())
		== static_cast<ssize_t>(text.size());
}


[[noreturn]] void
PauseForever()
{
	for (;;)
		pause();
}


char
StateOf(pid_t pid)
{
	StatLine stat;
	return ParseStat(ReadText("/proc/" + std::to_string(pid) + "/stat"), stat)
		? stat.state : 0;
}


// Whether the process runs, stopped by nobody: running or asleep, as the
// load of the moment has it.
bool
RunsUnstopped(pid_t pid)
{
	char state = StateOf(pid);
	return state == 'R' || state == 'S' || state == 'D';
}


// A group made for the test in this process's own, and removed with
// whatever still runs in it.
class TestGroup {
public:
	// Empty when one can be made; otherwise why not.
	std::string Make()
	{
		std::optional<std::string> own
			= ParseGroupLine(ReadText("/proc/self/cgroup"));
		if (!own)
			return "cgroup v2 holds no group of this process";
		std::optional<GroupFolder> folder
			= FindGroupFolder(ReadText("/proc/self/mountinfo"), *own);
		if (!folder)
			return "cgroup v2 is not mounted here";
		std::string path = folder->mount;
		for (const std::string& name : folder->names) {
			path += "/" + name;
			// The kill believes none but the daemon's user's and root's.
			struct stat st;
			if (stat(path.c_str(), &st) != 0 || (st.st_uid != 0
					&& st.st_uid != geteuid())
				|| (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
				return "this process's group " + path + " is another user's";
		}
		path += "/varnock-test-" + std::to_string(getpid());
		if (mkdir(path.c_str(), 0755) != 0) {
			return "cannot make a group in this process's (" + path + ": "
				+ strerror(errno) + "): cgroup v2 is not writable here, "
				"as where no group is delegated";
		}
		fPath = path;
		if (access((fPath + "/cgroup.kill").c_str(), F_OK) != 0)
			return "this kernel has no cgroup.kill";
		return std::string();
	}

	~TestGroup()
	{
		if (fPath.empty())
			return;
		WriteText(fPath + "/cgroup.kill", "1");
		BootVolumeTest::WaitFor([this] { return !Populated(); });
		rmdir(fPath.c_str());
	}

	std::string Procs() const { return fPath + "/cgroup.procs"; }
	bool Populated() const
	{
		return ReadText(fPath + "/cgroup.events").find("populated 1")
			!= std::string::npos;
	}

private:
	std::string fPath;
};


// Reads the pids that processes write one at a time.
bool
ReadPids(int fd, pid_t* pids, size_t count)
{
	for (size_t index = 0; index < count; index++) {
		if (read(fd, &pids[index], sizeof(pid_t)) != sizeof(pid_t))
			return false;
	}
	return true;
}


// Joins the group and reports its pid through the pipe.
void
Join(const TestGroup& group, int said)
{
	pid_t pid = getpid();
	if (!WriteText(group.Procs(), "0")
		|| write(said, &pid, sizeof(pid)) != sizeof(pid))
		_exit(1);
}

}


// A tree alone in its group is killed whole: so is the child a member
// makes after the last look, when it has been let go again (as a tracer
// might). A process of no member's in the group keeps it from being killed
// whole: the members are killed one by one, and it runs on.
TEST(GroupKill, KillsTheGroupWholeOnlyWhenItHoldsTheTreeAlone)
{
	struct Case {
		const char* name;
		bool stranger;
		GroupVerdict verdict;
	} cases[] = {
		{"the tree alone", false, GroupVerdict::kWhole},
		{"a stranger beside it", true, GroupVerdict::kStranger},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		TestGroup group;
		std::string why = group.Make();
		if (!why.empty())
			GTEST_SKIP() << why;
		int said[2], told[2];
		ASSERT_EQ(pipe(said), 0);
		ASSERT_EQ(pipe(told), 0);

		// The root, in the group, and its worker, which makes a child at
		// once and another each time it is told.
		pid_t root = fork();
		if (root == 0) {
			Join(group, said[1]);
			if (fork() == 0) {
				pid_t worker = getpid();
				if (write(said[1], &worker, sizeof(worker)) != sizeof(worker))
					_exit(1);
				for (char byte = 0;; ) {
					pid_t child = fork();
					if (child == 0)
						PauseForever();
					if (write(said[1], &child, sizeof(child)) != sizeof(child)
						|| read(told[0], &byte, 1) != 1)
						_exit(1);
				}
			}
			PauseForever();
		}
		ASSERT_GT(root, 0);
		pid_t pids[3];
		ASSERT_TRUE(ReadPids(said[0], pids, 3));
		ASSERT_EQ(pids[0], root);
		pid_t worker = pids[1];
		std::shared_ptr<Process> stranger;
		if (test.stranger) {
			pid_t pid = fork();
			if (pid == 0) {
				Join(group, said[1]);
				PauseForever();
			}
			ASSERT_TRUE(ReadPids(said[0], &pid, 1));
			stranger = Process::Open(pid);
			ASSERT_NE(stranger, nullptr);
		}
		std::vector<std::shared_ptr<Process>> tree;
		for (pid_t pid : pids) {
			tree.push_back(Process::Open(pid));
			ASSERT_NE(tree.back(), nullptr);
		}

		TreeKill kill(tree[0]);
		while (kill.Look()) {
		}
		EXPECT_EQ(kill.Members().size(), 3u);
		ASSERT_EQ(::kill(worker, SIGCONT), 0);
		pid_t late;
		ASSERT_EQ(write(told[1], "x", 1), 1);
		ASSERT_TRUE(ReadPids(said[0], &late, 1));
		std::shared_ptr<Process> lateChild = Process::Open(late);
		ASSERT_NE(lateChild, nullptr);

		EXPECT_EQ(kill.Kill(), B_OK);
		EXPECT_EQ(kill.Group(), test.verdict);
		for (const std::shared_ptr<Process>& member : tree) {
			EXPECT_TRUE(BootVolumeTest::WaitFor([&] {
				return member->HasEnded();
			})) << member->Pid();
		}
		if (test.stranger) {
			EXPECT_TRUE(RunsUnstopped(stranger->Pid())) << "the stranger is "
				"stopped or killed";
			EXPECT_TRUE(group.Populated());
		} else {
			EXPECT_TRUE(BootVolumeTest::WaitFor([&] {
				return lateChild->HasEnded();
			})) << "the child made after the last look runs on";
			EXPECT_TRUE(BootVolumeTest::WaitFor([&] {
				return !group.Populated();
			})) << "the group still holds processes";
		}
		// Ended already, but for a fault of the kill.
		tree[0]->Signal(SIGKILL);
		BootVolumeTest::Reap(root);
		if (stranger != nullptr) {
			stranger->Signal(SIGKILL);
			BootVolumeTest::Reap(stranger->Pid());
		}
		for (int* ends : {said, told}) {
			close(ends[0]);
			close(ends[1]);
		}
	}
}
