// The shell and the system log as the platform provides them, bound to the
// calls of system and syslog by the linker (--wrap): /boot paths lead into
// the boot volume, and so does the system log when the platform is
// emulated; otherwise entries go to the systemd journal where it runs, and
// to the host's log through vsyslog where it does not. A
// script is waited for at most 60 s. The entries of an instance (VARNOCK_INSTANCE) carry PROGRAM@INSTANCE as their
// identity, so that each one's can be told apart.
#include <OS.h>

#include <chrono>
#include <errno.h>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "linux/host/BootVolume.h"
#include "linux/host/TrustedPath.h"
#include "linux/support/Descriptors.h"
#include "linux/support/FileDescriptor.h"
#include "linux/support/HeldOutput.h"
#include "linux/support/SayOnce.h"
#include "linux/support/Warn.h"
#include "linux/telemetry/Journal.h"
#include "linux/telemetry/LogEvents.h"

extern char** environ;

using namespace BPrivate;

namespace {

// The command with a leading /boot path mapped into the boot volume, quoted
// so that the volume's own name cannot change what the shell does; that
// path, the platform's script that the command runs, in `script`, as the
// host has it, and in `named` as the command names it. A command that is
// that path alone has the shell exec it.
std::string
MapCommand(const char* command, std::string& script, std::string& named)
{
	std::string text(command);
	size_t start = text.find_first_not_of(" \t");
	if (start == std::string::npos || text.compare(start, 6, "/boot/") != 0)
		return text;
	size_t end = text.find_first_of(" \t;&|<>()$`\"'\\\n", start);
	if (end == std::string::npos)
		end = text.size();
	named = text.substr(start, end - start);
	std::string mapped = BootPath(named);
	script = mapped;
	std::string quoted = "'";
	for (char c : mapped)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	quoted += "'";
	// A script run alone replaces the shell: what system returns is then
	// how the script itself ended, killed by a signal included, not the
	// shell's status 128 + N and its own line about it.
	if (text.find_first_not_of(" \t", end) == std::string::npos)
		quoted = "exec " + quoted;
	return text.substr(0, start) + quoted + text.substr(end);
}


const char*
PriorityName(int priority)
{
	static const char* const kNames[] = {"EMERG", "ALERT", "CRIT", "ERR",
		"WARNING", "NOTICE", "INFO", "DEBUG"};
	return kNames[LOG_PRI(priority)];
}


// A script that starts the server without putting it in the background
// returns only when the server ends: the application is not held up longer
// than this.
const std::chrono::seconds kScriptTimeout(60);


// How a child ended: its wait status, or -1 and the error of waitpid.
struct Ended {
	int status;
	int error;
};


Ended
Reap(pid_t child)
{
	int status;
	while (waitpid(child, &status, 0) < 0) {
		if (errno != EINTR)
			return Ended{-1, errno};
	}
	return Ended{status, 0};
}


// The child's wait status, or -1 with errno set: ETIMEDOUT when it has not
// ended within the bound. A thread of its own waits for it, so that one left
// running past the bound is still reaped when it ends; one that ended in
// time has its thread joined, so that no thread outlives the call.
int
WaitForScript(pid_t child)
{
	std::promise<Ended> ended;
	std::future<Ended> result = ended.get_future();
	Ended outcome;
	try {
		std::thread waiter([child, ended = std::move(ended)]() mutable {
			ended.set_value(Reap(child));
		});
		if (result.wait_for(kScriptTimeout) == std::future_status::timeout) {
			waiter.detach();
			errno = ETIMEDOUT;
			return -1;
		}
		waiter.join();
		outcome = result.get();
	} catch (const std::system_error& failure) {
		SayOnce(std::string("no thread to bound the wait for the "
			"script: ") + failure.what() + "; it is waited for until it ends");
		outcome = Reap(child);
	}
	errno = outcome.error;
	return outcome.status;
}


// The identity of this process's entries, fixed at its first: the
// program's name, and an instance's after "@". The host's log is given it
// then, when it is not the program's name that vsyslog uses by itself.
class LogIdentity {
public:
	LogIdentity()
		:
		fText(program_invocation_short_name)
	{
		std::string instance = InstanceName();
		if (instance.empty())
			return;
		fText += "@" + instance;
		// The facility that the entries have without openlog, which a
		// facility of 0 would not keep.
		if (!HasEmulatedBootVolume())
			openlog(fText.c_str(), 0, LOG_USER);
	}

	const char* Text() const { return fText.c_str(); }

private:
	std::string fText;
};

}


extern "C" int
__wrap_system(const char* command)
{
	if (command == nullptr)
		return 1;
	// What was written before goes out before the script runs or is
	// refused, and is not kept waiting while it runs.
	WriteHeldOutput();
	std::string script;
	std::string named;
	std::string mapped = MapCommand(command, script, named);
	// Whoever may change the platform's script runs what they like as this
	// process's user: it runs only when it can be trusted for that user,
	// and is there (in a folder others may write, a missing one could be
	// theirs by the time the shell looks). Otherwise the status is the
	// shell's for a file it cannot run or find.
	if (!script.empty()) {
		TrustedPath file = TrustedPath::Open(script, TrustedPath::kPlainFile);
		if (file.IsMissing()) {
			SayOnce("the script " + file.path + " is missing; "
				"nothing is run");
			return W_EXITCODE(127, 0);
		}
		std::string problem = file.Describe("the script", geteuid());
		if (!problem.empty()) {
			SayOnce(problem + "; it is refused, and nothing "
				"is run");
			return W_EXITCODE(126, 0);
		}
	}
	// The child gets back the descriptor limit this process inherited.
	if (rlim_t limit = InheritedDescriptorLimit())
		mapped = "ulimit -S -n " + std::to_string(limit) + "; " + mapped;
	const char* argv[] = {"sh", "-c", mapped.c_str(), nullptr};

	// The child starts with no signal blocked and every disposition at its
	// default, not with the application's blocked quit signals or the
	// signals it ignores.
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t none, defaults;
	sigemptyset(&none);
	sigfillset(&defaults);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	posix_spawnattr_setflags(&attributes,
		POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

	pid_t child;
	int error = posix_spawn(&child, "/bin/sh", nullptr, &attributes,
		const_cast<char**>(argv), environ);
	posix_spawnattr_destroy(&attributes);
	if (error != 0) {
		errno = error;
		return -1;
	}
	int result = WaitForScript(child);
	// A script that did not end with status 0 is said where the host has
	// it, on a line of its own before what the application says of it.
	if (!script.empty()
		&& (result == -1 || !WIFEXITED(result) || WEXITSTATUS(result) != 0)) {
		int waited = errno;
		Warn("the script " + named + " that did not end with status 0 is "
			+ script + " on this host");
		errno = waited;
	}
	return result;
}


// Whether the emulated log's last entry was lost, which was said: a log
// that cannot be written is said once as it fails and once as it can be
// written again, not at every entry meanwhile.
static std::mutex sLogLock;
static bool sLogLost = false;


static void
SayLogWritten(const std::string& path, int error)
{
	std::lock_guard<std::mutex> guard(sLogLock);
	if ((error != 0) == sLogLost)
		return;
	sLogLost = error != 0;
	if (sLogLost) {
		WarnErrno("the system log " + path + " cannot be written", error,
			"entries are lost until it can");
	} else
		Warn("the system log " + path + " can be written again");
}


// Appends the line to the file in one write; the error of the call that
// failed, or 0. A write cut short (the disk full) is finished by another,
// which says why it could not be.
static int
Append(int fd, const char* line, size_t length)
{
	while (length > 0) {
		ssize_t written = write(fd, line, length);
		if (written < 0 && errno == EINTR)
			continue;
		if (written < 0)
			return errno;
		line += written;
		length -= static_cast<size_t>(written);
	}
	return 0;
}


// To the journal where it runs, with the figures behind the entry; to
// syslog when it does not, or the entry could not be sent.
static void
LogToHost(int priority, const char* identity, const LogEvent& event,
	const char* format, va_list args)
{
	if (HasJournal()) {
		va_list copy;
		va_copy(copy, args);
		int length = vsnprintf(nullptr, 0, format, copy);
		va_end(copy);
		std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
		va_copy(copy, args);
		vsnprintf(text.data(), text.size() + 1, format, copy);
		va_end(copy);
		if (SendToJournal(JournalFields(priority, identity, InstanceName(),
				text, event)))
			return;
	}
	vsyslog(priority, format, args);
}


// The entry's line in the boot volume's log, cut to the size of `line` with
// its newline kept; its length, or -1 when it cannot be made.
static int
FormatEntry(char* line, size_t size, int priority, const char* identity,
	const char* format, va_list args)
{
	char text[2048];
	vsnprintf(text, sizeof(text), format, args);

	time_t now = time(nullptr);
	tm local;
	localtime_r(&now, &local);
	char stamp[32];
	strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);

	int length = snprintf(line, size, "%s %s %s[%d]: %s\n", stamp,
		PriorityName(priority), identity, (int)getpid(), text);
	if (length >= 0 && static_cast<size_t>(length) >= size) {
		length = static_cast<int>(size - 1);
		line[length - 1] = '\n';
	}
	return length;
}


// Appends the line to the boot volume's log, where the way to it and the
// log itself can be trusted.
static void
WriteToBootVolume(const char* line, size_t length)
{
	// Nobody else may put a link where the log goes, anywhere on its way.
	TrustedPath folder = TrustedPath::Open(BootPath("/boot/var/log"),
		TrustedPath::kFolder, 0755);
	// Descriptors or memory short for a while lose the entries meanwhile,
	// not the log.
	if (IsDescriptorShortage(folder.error) || folder.error == ENOMEM) {
		SayLogWritten(BootPath("/boot/var/log/syslog"), folder.error);
		return;
	}
	std::string problem = folder.Describe("the system log's folder",
		geteuid());
	if (!problem.empty()) {
		SayOnce(problem + "; the system log is not written");
		return;
	}
	// In a folder others may write, the file found there may be theirs.
	std::string path = folder.path + "/syslog";
	FileDescriptor log(openat(folder.descriptor.Get(), "syslog",
		O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK
			| O_CLOEXEC, 0644));
	struct stat st;
	if (!log.IsValid() || fstat(log.Get(), &st) != 0) {
		int error = errno;
		SayLogWritten(path, error);
		return;
	}
	if (!S_ISREG(st.st_mode) || st.st_nlink != 1
		|| (st.st_uid != 0 && st.st_uid != geteuid())) {
		SayOnce("the system log " + path + " is not a plain file "
			"of this user's or root's alone; it is not written");
		return;
	}
	SayLogWritten(path, Append(log.Get(), line, length));
}


static void
Log(int priority, const char* format, va_list args)
{
	static const LogIdentity sIdentity;
	const char* identity = sIdentity.Text();
	LogEvent event = TakeLogEvent();
	if (!HasEmulatedBootVolume()) {
		LogToHost(priority, identity, event, format, args);
		return;
	}
	// One write per entry on an O_APPEND file: concurrent writers never
	// interleave within a line.
	char line[2304];
	int length = FormatEntry(line, sizeof(line), priority, identity, format,
		args);
	if (length < 0)
		return;
	WriteToBootVolume(line, static_cast<size_t>(length));
}


extern "C" void
__wrap_syslog(int priority, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	Log(priority, format, args);
	va_end(args);
}


// What syslog becomes under glibc's fortified headers. Their flag, asking
// for checks of the format, is left to the fortify level that the platform
// itself is built with.
extern "C" void
__wrap___syslog_chk(int priority, int /*flag*/, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	Log(priority, format, args);
	va_end(args);
}
