// The single-launch claim in a port folder shared as /tmp is: what sits at
// its name beforehand, launches that race for it, and another user's
// processes that keep taking its name meanwhile.
#include "BootVolumeTest.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "linux/app/LaunchClaim.h"

using namespace BPrivate;

namespace {

const uid_t kNobody = 65534;

// What a launch made of the claim, as a child sends it to the test.
struct Outcome {
	pid_t team;
	bool held;
	team_id running;
	char problem[256];
};


class LaunchClaimTest : public BootVolumeTest {
protected:
	void SetUp() override
	{
		BootVolumeTest::SetUp();
		fFolderPath = Path("var/run");
		ASSERT_EQ(Run({"mkdir", "-p", fFolderPath}), 0);
		ASSERT_EQ(chmod(fFolderPath.c_str(), 01777), 0);
		fFolder = FileDescriptor(open(fFolderPath.c_str(),
			O_PATH | O_DIRECTORY | O_CLOEXEC));
		ASSERT_TRUE(fFolder.IsValid());
		ASSERT_EQ(stat("/proc/self/exe", &fExecutable), 0);
		fName = ".launch-" + std::to_string(geteuid()) + "-"
			+ std::to_string(fExecutable.st_dev) + "-"
			+ std::to_string(fExecutable.st_ino);
		fClaim = fFolderPath + "/" + fName;
	}

	FileDescriptor Claim(team_id& running, std::string& problem)
	{
		int error;
		return ClaimLaunch(fFolder.Get(), fFolderPath, fExecutable, running,
			problem, error);
	}

	// The folder's entries other than the claim's name.
	std::vector<std::string> Others() const
	{
		std::vector<std::string> others;
		DIR* folder = opendir(fFolderPath.c_str());
		if (folder == nullptr)
			return {"(unreadable)"};
		while (dirent* entry = readdir(folder)) {
			std::string name = entry->d_name;
			if (name != "." && name != ".." && name != fName)
				others.push_back(name);
		}
		closedir(folder);
		return others;
	}

	// The process that holds the running byte of the file at the name;
	// -1 when none does. (Opening and closing the file lets go of the
	// caller's own locks on it: a claim held here is not seen.)
	pid_t Holder() const
	{
		FileDescriptor file(open(fClaim.c_str(),
			O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
		flock lock = {};
		lock.l_type = F_WRLCK;
		lock.l_whence = SEEK_SET;
		lock.l_len = 1;
		if (!file.IsValid() || fcntl(file.Get(), F_GETLK, &lock) != 0
			|| lock.l_type == F_UNLCK)
			return -1;
		return lock.l_pid;
	}

	// Starts two of nobody's processes that keep taking the claim's name;
	// false where nobody cannot run them.
	bool StartSquatters()
	{
		std::string forge = Path("forge");
		const std::string asNobody = "exec setpriv --reuid=nobody "
			"--regid=nogroup --clear-groups \"$0\" \"$@\" >/dev/null 2>&1";
		if (Run({"cp", FORGE_PATH, forge}) != 0
			|| Run({"sh", "-c", asNobody, forge}) != 2)
			return false;
		for (int i = 0; i < 2; i++)
			Spawn({"sh", "-c", asNobody, forge, "squat", fFolderPath, fName});
		// Once one is seen at the name, they are at work.
		return WaitFor([this] {
			struct stat st;
			return lstat(fClaim.c_str(), &st) == 0 && st.st_uid == kNobody;
		});
	}

	// Starts a launch that claims once `go` reads its end and sends its
	// outcome to `results`; one that holds the claim keeps it until
	// `release` reads its end.
	pid_t Launch(const int go[2], const int release[2], const int results[2])
	{
		pid_t pid = fork();
		if (pid != 0)
			return pid;
		close(go[1]);
		close(release[1]);
		close(results[0]);
		char byte;
		while (read(go[0], &byte, 1) > 0) {
		}
		Outcome outcome = {};
		outcome.team = getpid();
		std::string problem;
		FileDescriptor claim = Claim(outcome.running, problem);
		outcome.held = claim.IsValid();
		snprintf(outcome.problem, sizeof(outcome.problem), "%s",
			problem.c_str());
		if (write(results[1], &outcome, sizeof(outcome)) != sizeof(outcome))
			_exit(1);
		while (outcome.held && read(release[0], &byte, 1) > 0) {
		}
		_exit(0);
	}

	FileDescriptor fFolder;
	std::string fFolderPath;
	struct stat fExecutable;
	std::string fName;
	std::string fClaim;
};

}


// Whatever of this user's sits at the name is taken aside and removed, and
// the claim is a plain file of its own there; root does the same to
// another user's. A folder with something in it cannot be removed and
// stays, under another name.
TEST_F(LaunchClaimTest, WhatSitsAtTheNameMakesWayForTheClaim)
{
	struct Row {
		const char* what;
		std::vector<std::string> make;
		bool nobodys;  // made over to nobody, where the test runs as root
		bool staysBeside;
	};
	const uid_t self = geteuid();
	const std::string target = Path("target");
	const std::vector<Row> rows = {
		{"nothing", {"true"}, false, false},
		{"an ended claim", {"install", "-m", "600", "/dev/null", fClaim},
			false, false},
		{"a folder", {"mkdir", fClaim}, false, false},
		{"a folder with a file", {"sh", "-c", "mkdir \"$0\" && touch \"$0/x\"",
			fClaim}, false, true},
		{"a fifo", {"mkfifo", fClaim}, false, false},
		{"a link to a file", {"ln", "-s", target, fClaim}, false, false},
		{"a link to itself", {"ln", "-s", fClaim, fClaim}, false, false},
		{"nobody's file", {"touch", fClaim}, true, false},
		{"nobody's folder", {"mkdir", fClaim}, true, false},
		{"nobody's fifo", {"mkfifo", fClaim}, true, false},
		{"nobody's link", {"ln", "-s", target, fClaim}, true, false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		if (row.nobodys && self != 0)
			continue;
		ASSERT_EQ(Run({"rm", "-rf", fClaim, target}), 0);
		for (const std::string& other : Others())
			ASSERT_EQ(Run({"rm", "-rf", fFolderPath + "/" + other}), 0);
		ASSERT_EQ(Run({"touch", target}), 0);
		ASSERT_EQ(Run(row.make), 0);
		if (row.nobodys) {
			ASSERT_EQ(Run({"chown", "-h", "-R", std::to_string(kNobody),
				fClaim}), 0);
		}

		team_id running;
		std::string problem;
		FileDescriptor claim = Claim(running, problem);
		ASSERT_TRUE(claim.IsValid()) << problem;
		EXPECT_EQ(problem, "");
		struct stat there, held;
		ASSERT_EQ(lstat(fClaim.c_str(), &there), 0);
		ASSERT_EQ(fstat(claim.Get(), &held), 0);
		EXPECT_TRUE(S_ISREG(there.st_mode));
		EXPECT_EQ(there.st_uid, self);
		EXPECT_EQ(there.st_mode & 07777, 0600u);
		EXPECT_EQ(there.st_ino, held.st_ino);
		std::vector<std::string> others = Others();
		ASSERT_EQ(others.size(), row.staysBeside ? 1u : 0u);
		if (row.staysBeside) {
			EXPECT_EQ(others[0].rfind(fName + ".", 0), 0u) << others[0];
			struct stat beside;
			EXPECT_EQ(lstat((fFolderPath + "/" + others[0] + "/x").c_str(),
				&beside), 0);
		}
		struct stat untouched;
		ASSERT_EQ(stat(target.c_str(), &untouched), 0);
		EXPECT_EQ(untouched.st_size, 0);
	}
}


// A lock on the file at the name held by a process of this user that runs
// another program is no claim of this program's: the launch cannot have
// it, and says whose it is.
TEST_F(LaunchClaimTest, ALockOfAnotherProgramIsNoClaim)
{
	ASSERT_EQ(Run({"touch", fClaim}), 0);
	ASSERT_EQ(chmod(fClaim.c_str(), 0600), 0);
	pid_t other = fork();
	if (other == 0) {
		// The lock lasts through exec, with the descriptor it was taken on.
		int fd = open(fClaim.c_str(), O_RDWR);
		flock lock = {};
		lock.l_type = F_WRLCK;
		lock.l_whence = SEEK_SET;
		if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0)
			_exit(1);
		execlp("sleep", "sleep", "600", nullptr);
		_exit(1);
	}
	fSpawned.push_back(other);
	ASSERT_TRUE(WaitFor([&] {
		char exe[64];
		snprintf(exe, sizeof(exe), "/proc/%d/exe", other);
		struct stat st, sleep;
		return Holder() == other && stat(exe, &st) == 0
			&& stat("/proc/self/exe", &sleep) == 0
			&& st.st_ino != sleep.st_ino;
	}));

	team_id running;
	std::string problem;
	FileDescriptor claim = Claim(running, problem);
	EXPECT_FALSE(claim.IsValid());
	EXPECT_EQ(running, -1);
	EXPECT_EQ(problem, "the launch claim " + fClaim + " is held by team "
		+ std::to_string(other) + ", which is not this program");
	EXPECT_EQ(Others(), std::vector<std::string>());
}


// Rounds of twelve launches set off at once, each round for a name that
// is free again, with nobody's squatters at it where the test runs as
// root: in every round one holds the claim, at the name, and the eleven
// others name that one; nothing is left beside it.
TEST_F(LaunchClaimTest, OneOfManyRacingLaunchesHoldsIt)
{
	bool squatted = geteuid() == 0 && StartSquatters();
	for (int round = 0; round < 25; round++) {
		SCOPED_TRACE("round " + std::to_string(round)
			+ (squatted ? " with squatters" : ""));
		// The last round's ended claim goes, for the squatters to take the
		// name again; without them, every other round keeps it.
		if (round > 0 && (squatted || round % 2 == 0)) {
			ASSERT_EQ(unlink(fClaim.c_str()), 0);
		}
		int go[2], release[2], results[2];
		ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
		ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
		ASSERT_EQ(pipe2(results, O_CLOEXEC), 0);
		std::vector<pid_t> launches;
		for (int i = 0; i < 12; i++) {
			pid_t pid = Launch(go, release, results);
			ASSERT_GT(pid, 0);
			launches.push_back(pid);
			fSpawned.push_back(pid);
		}
		close(go[0]);
		close(release[0]);
		close(results[1]);
		close(go[1]);

		std::vector<Outcome> outcomes;
		Outcome outcome;
		while (outcomes.size() < launches.size()
			&& read(results[0], &outcome, sizeof(outcome)) == sizeof(outcome))
			outcomes.push_back(outcome);
		close(results[0]);
		ASSERT_EQ(outcomes.size(), launches.size());
		auto holders = std::count_if(outcomes.begin(), outcomes.end(),
			[](const Outcome& o) { return o.held; });
		ASSERT_EQ(holders, 1);
		pid_t holder = std::find_if(outcomes.begin(), outcomes.end(),
			[](const Outcome& o) { return o.held; })->team;
		for (const Outcome& o : outcomes) {
			EXPECT_STREQ(o.problem, "");
			if (!o.held) {
				EXPECT_EQ(o.running, holder) << "launch " << o.team;
			}
		}
		EXPECT_EQ(Holder(), holder);
		struct stat there;
		ASSERT_EQ(lstat(fClaim.c_str(), &there), 0);
		EXPECT_TRUE(S_ISREG(there.st_mode) && there.st_uid == geteuid());

		close(release[1]);
		for (pid_t pid : launches) {
			int status;
			ASSERT_EQ(waitpid(pid, &status, 0), pid);
			EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
			fSpawned.erase(std::find(fSpawned.begin(), fSpawned.end(), pid));
		}
		EXPECT_EQ(Others(), std::vector<std::string>());
	}
}


// A name that cannot be looked at ends the launch with the reason; it is
// neither waited on nor taken. Root drops to nobody, whom the folder's
// mode stops as it stops its own user.
TEST_F(LaunchClaimTest, NameThatCannotBeLookedAtIsAFailure)
{
	ASSERT_EQ(chmod(fFolderPath.c_str(), 0666), 0);
	int results[2];
	ASSERT_EQ(pipe2(results, O_CLOEXEC), 0);
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		close(results[0]);
		if (geteuid() == 0
			&& (setgroups(0, nullptr) != 0
				|| setresgid(kNobody, kNobody, kNobody) != 0
				|| setresuid(kNobody, kNobody, kNobody) != 0))
			_exit(1);
		team_id running;
		std::string problem;
		int error;
		FileDescriptor claim = ClaimLaunch(fFolder.Get(), fFolderPath,
			fExecutable, running, problem, error);
		std::string name = ".launch-" + std::to_string(geteuid()) + "-"
			+ std::to_string(fExecutable.st_dev) + "-"
			+ std::to_string(fExecutable.st_ino);
		std::string said = std::string(claim.IsValid() ? "held" : "refused")
			+ " " + std::to_string(running) + " " + std::to_string(error)
			+ "\n" + name + "\n" + problem;
		_exit(write(results[1], said.data(), said.size())
			== static_cast<ssize_t>(said.size()) ? 0 : 1);
	}
	close(results[1]);
	std::string said;
	char buffer[512];
	ssize_t size;
	while ((size = read(results[0], buffer, sizeof(buffer))) > 0)
		said.append(buffer, static_cast<size_t>(size));
	close(results[0]);
	int status;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	ASSERT_EQ(chmod(fFolderPath.c_str(), 01777), 0);

	size_t first = said.find('\n'), second = said.find('\n', first + 1);
	ASSERT_NE(second, std::string::npos) << said;
	std::string name = said.substr(first + 1, second - first - 1);
	EXPECT_EQ(said.substr(0, first), "refused -1 " + std::to_string(EACCES));
	EXPECT_EQ(said.substr(second + 1), "cannot claim the launch: cannot look "
		"at " + fFolderPath + "/" + name + ": Permission denied");
}
