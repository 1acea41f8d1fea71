/*
 * Reads a pid file into a state, a pid and the file's status, then judges whether it may be
 * believed for a given process. Read opens the file once and takes both status and content from
 * that descriptor, so Names later checks the owner and mode of the very file the pid came from.
 * Problems go through Say, and the caller sees only the state.
 */
#include "PidFile.h"

#include <charconv>
#include <errno.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "FileDescriptor.h"

namespace BPrivate {

namespace {

// A pid and a line feed, with room to spare.
const size_t kMaxSize = 64;


// "platform: the pid file PATH PROBLEM; it is ignored", once each.
void
Say(const std::string& path, const std::string& problem)
{
	static std::mutex lock;
	// Never destroyed, so it can still be used while static objects are torn down at exit.
	static std::set<std::string>& said = *new std::set<std::string>;
	std::string line = "platform: the pid file " + path + " " + problem
		+ "; it is ignored";
	std::lock_guard<std::mutex> guard(lock);
	if (said.insert(line).second)
		fprintf(stderr, "%s\n", line.c_str());
}


bool
ParsePid(std::string_view text, pid_t& pid)
{
	size_t start = text.find_first_not_of(" \t\r\n");
	size_t end = text.find_last_not_of(" \t\r\n");
	if (start == std::string_view::npos)
		return false;
	text = text.substr(start, end - start + 1);
	// from_chars stops at the first character that does not fit, so "12 34" leaves last short of
	// the end and is refused; "-5" parses but fails the test for a positive pid.
	auto [last, error] = std::from_chars(text.data(), text.data() + text.size(),
		pid);
	return error == std::errc() && last == text.data() + text.size()
		&& pid > 0;
}

}


PidFile
PidFile::Read(const std::string& path)
{
	PidFile result;
	result.path = path;
	// Not blocking on a fifo put in its place.
	FileDescriptor file(open(path.c_str(),
		O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
	if (!file.IsValid()) {
		// O_NOFOLLOW makes a link at the end of the path fail with ELOOP. A missing file or folder
		// is ordinary and passes in silence.
		if (errno == ELOOP)
			Say(path, "is a symbolic link");
		else if (errno != ENOENT && errno != ENOTDIR)
			Say(path, std::string("cannot be read: ") + strerror(errno));
		return result;
	}
	if (fstat(file.Get(), &result.file) != 0 || !S_ISREG(result.file.st_mode)) {
		Say(path, "is not a plain file");
		return result;
	}
	char text[kMaxSize];
	ssize_t size = read(file.Get(), text, sizeof(text));
	if (size < 0) {
		Say(path, std::string("cannot be read: ") + strerror(errno));
		return result;
	}
	if (size == 0) {
		result.state = kEmpty;
		return result;
	}
	// A full buffer may mean that more follows, so 64 bytes or more are refused rather than read
	// as a cut number.
	if (static_cast<size_t>(size) == sizeof(text)
		|| !ParsePid(std::string_view(text, size), result.pid)) {
		Say(path, "holds no process id");
		return result;
	}
	result.state = kNamed;
	return result;
}


bool
PidFile::Names(pid_t process, uid_t user) const
{
	if (state != kNamed || pid != process)
		return false;
	if (file.st_uid != 0 && file.st_uid != user) {
		Say(path, "belongs to another user than its process's");
		return false;
	}
	// Mode 0644 passes; 0664 has the group write bit, 0020, and is refused.
	if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
		Say(path, "is writable by group or others");
		return false;
	}
	return true;
}

}
