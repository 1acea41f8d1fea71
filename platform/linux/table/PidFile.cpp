/*
 * Turns the text of a pid file into a state and a pid, then decides whether that pid stands for a
 * given process. Read opens the path, takes in one buffer of text and reports the version it found
 * to the shared PidFileHistory. Names works on the result of Read: it rebuilds the same version
 * from the kept status and pid, and asks that history for a verdict. Failures are said, not
 * returned: they end in a state other than kNamed, or in false.
 */
#include "linux/table/PidFile.h"

#include <charconv>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "linux/process/Visibility.h"
#include "linux/support/SayOnce.h"
#include "linux/table/PidFileHistory.h"

namespace BPrivate {

namespace {

// A pid and a line feed, with room to spare.
const size_t kMaxSize = 64;


const char* const kWhat = "the pid file";


void
Say(const std::string& problem)
{
	SayOnce(problem + "; it is ignored");
}


// Blanks may stand around the number, nothing else: "1234\n" gives 1234, while "12 34" stops at
// the blank and is refused, as are zero, negatives and a number too large for pid_t.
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


PidFileVersion
VersionOf(const PidFile& file)
{
	const struct stat& status = file.file.status;
	// A refused text can still leave a number in `pid` ("12x" leaves 12), so it counts only in
	// state kNamed.
	return PidFileVersion{status.st_dev, status.st_ino,
		int64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
		file.state == PidFile::kNamed ? file.pid : 0};
}

}


PidFile
PidFile::Read(const std::string& path)
{
	PidFile result;
	result.file = TrustedPath::Open(path, TrustedPath::kPlainFile);
	const TrustedPath& file = result.file;
	if (!file.IsTrusted()) {
		// That the file is missing is recorded too, so that a version found later is known to be
		// new.
		if (file.IsMissing())
			PidFileHistory::Here().Read(file.path, std::nullopt);
		else
			Say(file.Describe(kWhat));
		return result;
	}
	char text[kMaxSize];
	ssize_t size = read(file.descriptor.Get(), text, sizeof(text));
	// Kept before the descriptor is closed, which may change errno.
	int error = errno;
	result.file.descriptor.Reset();
	if (size < 0) {
		Say(std::string(kWhat) + " " + file.path + " cannot be read: "
			+ strerror(error));
		return result;
	}
	// A read that fills all 64 bytes may have been cut short, so at most 63 are taken as a pid.
	if (size == 0)
		result.state = kEmpty;
	else if (static_cast<size_t>(size) < sizeof(text)
		&& ParsePid(std::string_view(text, static_cast<size_t>(size)),
			result.pid))
		result.state = kNamed;
	else
		Say(std::string(kWhat) + " " + file.path + " holds no process id");
	PidFileHistory::Here().Read(file.path, VersionOf(result));
	return result;
}


bool
PidFile::Names(const Process& process, const UserIds& ids) const
{
	if (state != kNamed || pid != process.Pid())
		return false;
	std::optional<uid_t> user = SoleUser(ids);
	if (!user) {
		Say(std::string(kWhat) + " " + file.path + " names pid "
			+ std::to_string(pid) + ", whose user ids are not all one user's "
			"(real " + std::to_string(ids.uid) + ", effective "
			+ std::to_string(ids.effectiveUid) + ", saved "
			+ std::to_string(ids.savedUid) + ")");
		return false;
	}
	if (!file.IsTrustedFor(*user)) {
		Say(file.Describe(kWhat, *user));
		return false;
	}
	PidFileVerdict verdict = PidFileHistory::Here().Judge(file.path,
		VersionOf(*this), process.StartTime());
	if (verdict == PidFileVerdict::kNamesIt)
		return true;
	Say(std::string(kWhat) + " " + file.path + " was written before process "
		+ std::to_string(pid) + " started");
	// Told by the file's own time, which a clock set forward since makes
	// look older.
	if (verdict == PidFileVerdict::kWrittenBeforeByItsTime) {
		SayOnce("if the clock was set forward by more than a "
			"minute after the pid file " + file.path + " was written, the "
			"file only looks older than process " + std::to_string(pid)
			+ ": restart the service so that it writes the file again");
	}
	return false;
}

}
