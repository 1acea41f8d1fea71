// Reading processes from /proc: the parsers take the files' text, so they
// can be tried on any content; the readers fetch it.
#pragma once

#include <SupportDefs.h>

#include <stdint.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace BPrivate {

// What a process's stat file says of it, as far as the platform asks.
struct StatLine {
	char state;
	pid_t parent;
	int32 threads;
	// Clock ticks after boot; with the pid it names one process for good.
	uint64 startTime;
};

// One mapping's line of a maps or smaps file.
struct Mapping {
	uint64 start;
	uint64 end;
	uint32 protection;      // B_READ_AREA | B_WRITE_AREA | B_EXECUTE_AREA
	uint64 device;          // major << 32 | minor
	uint64 inode;
	std::string_view path;  // into the line; empty for anonymous memory
};

bool ParseStat(std::string_view text, StatLine& stat);
// The name in parentheses of a stat file's line: the command's, as the
// kernel keeps it (ProcessName).
bool ParseStatName(std::string_view text, std::string& name);
// The name that the kernel gives a process that runs the file at the path
// it was run by: the path's last part, cut to its first 15 bytes.
std::string ProcessName(std::string_view path);
// A mapping's line of maps or smaps ("start-end perms offset major:minor
// inode path"); false for any other line, quickly for smaps's "Key: value"
// ones.
bool ParseMappingLine(std::string_view line, Mapping& mapping);
// The bytes of an smaps "Rss:" line; false for any other line.
bool ParseResidentLine(std::string_view line, uint64& bytes);
// The bytes of an smaps "Pss:" line, the area's proportional share of its
// pages (each divided among the processes that map it); false for any
// other line.
bool ParseProportionalLine(std::string_view line, uint64& bytes);

// The lines of an open file from its start, read a piece at a time (pread,
// so that a file kept open reads the same each time), so that no copy of
// the whole file is made; for files of short lines, such as maps and smaps.
// A line longer than a piece comes cut to that length.
class LineReader {
public:
	static const size_t kPieceSize = 16384;

	explicit LineReader(int fd);

	// The next line, without its line feed; false at the end of the file
	// and when a read fails (Failed() says that it did, Error() why).
	bool Next(std::string_view& line);
	bool Failed() const { return fFailed; }
	int Error() const { return fError; }

private:
	int fFd;
	off_t fOffset;
	size_t fStart;
	size_t fEnd;
	bool fAtEnd;
	bool fFailed;
	int fError;
	bool fCutting;
	char fBuffer[kPieceSize];
};

// A process's users and group, as its status file gives them.
struct UserIds {
	uid_t uid;           // real
	uid_t effectiveUid;  // whose rights it acts with, and owns files as
	uid_t savedUid;      // what it may set its effective user back to
	gid_t gid;           // real
};

// The users and group from a status file.
bool ParseIds(std::string_view text, UserIds& ids);

// Reads an open file to its end, or its first `limit` bytes when it holds
// more.
bool ReadWhole(int fd, std::string& text, size_t limit = SIZE_MAX);
// The same from the file's start, wherever its offset is (pread): for a
// file kept open and read again. With shortReadEnds, a read that returns
// less than asked is taken for the end, as it is for files the kernel
// copies out whole.
bool ReadWholeFromStart(int fd, std::string& text, size_t limit = SIZE_MAX,
	bool shortReadEnds = false);
// The resolved path of the executable that the pid now runs; empty if
// unknown. A hint only: a pid is no process (see Process.h).
std::string ExecutablePath(pid_t pid);

}
