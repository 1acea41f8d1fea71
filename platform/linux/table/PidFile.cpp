#include "linux/table/PidFile.h"

#include <charconv>
#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "linux/support/SayOnce.h"

namespace BPrivate {

namespace {

// A pid and a line feed, with room to spare.
const size_t kMaxSize = 64;


const char* const kWhat = "the pid file";


void
Say(const std::string& problem)
{
	SayOnce("platform: " + problem + "; it is ignored");
}


bool
ParsePid(std::string_view text, pid_t& pid)
{
	size_t start = text.find_first_not_of(" \t\r\n");
	size_t end = text.find_last_not_of(" \t\r\n");
	if (start == std::string_view::npos)
		return false;
	text = text.substr(start, end - start + 1);
	auto [last, error] = std::from_chars(text.data(), text.data() + text.size(),
		pid);
	return error == std::errc() && last == text.data() + text.size()
		&& pid > 0;
}


int64
Nanoseconds(const timespec& time)
{
	return int64(time.tv_sec) * 1000000000 + time.tv_nsec;
}


// Whether the process started after the file was last written; when that
// cannot be told, it counts as having started after. A start time counts
// clock ticks after boot, and file times come from a clock that may lag by
// a tick, so the two are told apart only beyond one tick; beyond a second
// for a file time in whole seconds, as some file systems keep them.
bool
StartedAfter(const Process& process, const timespec& written)
{
	long ticksPerSecond = sysconf(_SC_CLK_TCK);
	timespec now, sinceBoot;
	if (ticksPerSecond <= 0 || clock_gettime(CLOCK_REALTIME, &now) != 0
		|| clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
		return true;
	int64 tick = 1000000000 / ticksPerSecond;
	int64 margin = written.tv_nsec == 0 ? 1000000000 : tick;
	int64 started = Nanoseconds(now) - Nanoseconds(sinceBoot)
		+ int64(process.StartTime()) * tick;
	return started > Nanoseconds(written) + margin;
}

}


PidFile
PidFile::Read(const std::string& path)
{
	PidFile result;
	result.file = TrustedPath::Open(path, TrustedPath::kPlainFile);
	const TrustedPath& file = result.file;
	if (!file.IsTrusted()) {
		if (!file.IsMissing())
			Say(file.Describe(kWhat));
		return result;
	}
	char text[kMaxSize];
	ssize_t size = read(file.descriptor.Get(), text, sizeof(text));
	int error = errno;
	result.file.descriptor.Reset();
	if (size < 0) {
		Say(std::string(kWhat) + " " + file.path + " cannot be read: "
			+ strerror(error));
		return result;
	}
	if (size == 0) {
		result.state = kEmpty;
		return result;
	}
	if (static_cast<size_t>(size) == sizeof(text)
		|| !ParsePid(std::string_view(text, size), result.pid)) {
		Say(std::string(kWhat) + " " + file.path + " holds no process id");
		return result;
	}
	result.state = kNamed;
	return result;
}


bool
PidFile::Names(const Process& process, uid_t user) const
{
	if (state != kNamed || pid != process.Pid())
		return false;
	if (!file.IsTrustedFor(user)) {
		Say(file.Describe(kWhat, user));
		return false;
	}
	if (StartedAfter(process, file.status.st_mtim)) {
		Say(std::string(kWhat) + " " + file.path + " was written before "
			"process " + std::to_string(pid) + " started");
		return false;
	}
	return true;
}

}
