// What this process has seen of the pid files it reads, to tell whether a
// file was written after the process it names started, which a file left
// behind by a process that ended was not. A process's start is known in
// the boot clock, which nobody sets; a file's time is the wall clock's,
// which is set at boot, by NTP and by hand, forward and back. So a file's
// own time counts only where nothing better is known:
// - A version of a file (its inode, modification time and pid) that turns
//   up where this process read the file missing or another version before
//   was written by the time it was read, in the boot clock.
// - One that was there when this process first read the path was written
//   before: its time is turned into the boot clock through the least
//   offset between the two clocks seen since this process started (at its
//   start, at each setting of the clock and at each such reading), so that
//   a setting seen does not make a file look older, and kSlack more is
//   allowed for a clock set forward before.
// - A version that named a process names that one alone: a newcomer that
//   has its pid after it ended is not it, whatever the clocks say.
#pragma once

#include <SupportDefs.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace BPrivate {

struct PidFileVersion {
	dev_t device;
	ino_t inode;
	int64 modified;  // nanoseconds of the wall clock
	pid_t pid;       // 0 when it held none

	bool operator==(const PidFileVersion&) const = default;
};

enum class PidFileVerdict {
	kNamesIt,
	kNamedAnother,   // it named another process that had the pid
	kWrittenBefore,  // read before the process started
	// Older than the process by its own time, through the wall clock
	kWrittenBeforeByItsTime,
};

class PidFileHistory {
public:
	class Clocks {
	public:
		virtual ~Clocks() = default;
		// Nanoseconds since boot, and since the epoch by the wall clock.
		virtual int64 Boot() const = 0;
		virtual int64 Wall() const = 0;
		// Nanoseconds in a clock tick, the unit of a process's start time.
		virtual int64 Tick() const = 0;
	};

	// How far the wall clock may have been set forward between a file's
	// write and this process's first reading of it, and the file still be
	// believed.
	static const int64 kSlack = 60000000000LL;

	explicit PidFileHistory(const Clocks& clocks);

	// This process's, on the system's clocks.
	static PidFileHistory& Here();

	// What lies at the path now: a version of the file, or none.
	void Read(const std::string& path,
		const std::optional<PidFileVersion>& version);
	// Whether the version read at the path names the process that has its
	// pid and started at `startTime` (clock ticks after boot).
	PidFileVerdict Judge(const std::string& path,
		const PidFileVersion& version, uint64 startTime);
	// The wall clock was set.
	void ClockSet();

private:
	struct Record {
		std::optional<PidFileVersion> version;
		// The latest it can have been written at, in the boot clock.
		int64 writtenBy = 0;
		bool seenWritten = false;
		std::optional<uint64> named;  // the start time of the one it named
	};

	Record& Note(const std::string& path,
		const std::optional<PidFileVersion>& version);
	void SampleOffset();

	const Clocks& fClocks;
	std::mutex fLock;
	int64 fLeastOffset;
	std::map<std::string, Record> fFiles;
};

}
