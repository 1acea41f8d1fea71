#include "BootVolumeTest.h"

#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;


// The result points into the strings of argv, so argv must outlive it; the closing null ends the
// list for posix_spawnp.
static std::vector<char*>
ArgumentVector(const std::vector<std::string>& argv)
{
	std::vector<char*> args;
	for (const std::string& arg : argv)
		args.push_back(const_cast<char*>(arg.c_str()));
	args.push_back(nullptr);
	return args;
}


void
BootVolumeTest::SetUp()
{
	char pattern[] = "/tmp/varnock-test-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	fVolume = pattern;
	// mkdtemp creates the directory with mode 0700; this lets other users enter and read it.
	chmod(fVolume.c_str(), 0755);
	setenv("BEOS_BOOT_VOLUME", fVolume.c_str(), 1);
}


void
BootVolumeTest::TearDown()
{
	for (pid_t pid : fSpawned) {
		kill(pid, SIGKILL);
		Reap(pid);
	}
	unsetenv("BEOS_BOOT_VOLUME");
	Run({"rm", "-rf", fVolume});
}


std::string
BootVolumeTest::Path(const std::string& inside) const
{
	return fVolume + "/" + inside;
}


void
BootVolumeTest::Write(const std::string& inside, const std::string& text,
	mode_t mode)
{
	std::string path = Path(inside);
	Run({"mkdir", "-p", path.substr(0, path.rfind('/'))});
	std::ofstream(path) << text;
	// Sets the exact mode whatever the umask; the temporary stream has already closed the file.
	chmod(path.c_str(), mode);
}


std::string
BootVolumeTest::Read(const std::string& inside) const
{
	std::ifstream file(Path(inside));
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}


pid_t
BootVolumeTest::Spawn(const std::vector<std::string>& argv)
{
	std::vector<char*> args = ArgumentVector(argv);
	// Children start with no signal blocked, whatever the test blocks.
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t none;
	sigemptyset(&none);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
	pid_t pid = -1;
	int error = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(),
		environ);
	posix_spawnattr_destroy(&attributes);
	// A failed spawn is not recorded: kill(-1) in TearDown would signal every process it may.
	if (error != 0)
		return -1;
	fSpawned.push_back(pid);
	return pid;
}


void
BootVolumeTest::Signal(pid_t pid, int signal)
{
	if (pid <= 0) {
		ADD_FAILURE() << "no process to send signal " << signal << " to";
		return;
	}
	kill(pid, signal);
}


int
BootVolumeTest::Run(const std::vector<std::string>& argv)
{
	std::vector<char*> args = ArgumentVector(argv);
	pid_t pid;
	if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ)
			!= 0)
		return -1;
	int status;
	if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}


void
BootVolumeTest::Reap(pid_t pid)
{
	int status;
	waitpid(pid, &status, 0);
}


bool
BootVolumeTest::WaitFor(const std::function<bool()>& condition,
	bigtime_t timeout)
{
	// Counts only the sleeps, not the time the condition takes: 5000000 µs makes 500 rounds.
	for (bigtime_t waited = 0; waited < timeout; waited += 10000) {
		if (condition())
			return true;
		usleep(10000);
	}
	// Catches a change during the last sleep, and is the only check when the timeout is 0.
	return condition();
}
