// Reading processes from /proc: the parsers take the files' text, so they
// can be tried on any content; the readers fetch it.
#ifndef _LINUX_PROC_H
#define _LINUX_PROC_H

#include <SupportDefs.h>

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace BPrivate {

struct ProcessStat {
	char state;
	pid_t parent;
	int32 threads;
	// Clock ticks after boot; with the pid it names one process for good.
	uint64 startTime;
};

struct Mapping {
	uint64 start;
	uint64 end;
	uint32 protection;  // B_READ_AREA | B_WRITE_AREA | B_EXECUTE_AREA
	std::string device;
	uint64 inode;
	std::string path;   // empty for anonymous memory
	uint64 residentBytes;
};

bool ParseStat(std::string_view text, ProcessStat& stat);
// Reads the mappings of a maps or smaps file; a record cut short at the
// end (the process ended while it was read) keeps what it has.
void ParseMappings(std::string_view text, std::vector<Mapping>& mappings);
struct ProcessIds {
	uid_t uid;           // real
	uid_t effectiveUid;  // whose rights it acts with, and owns files as
	gid_t gid;           // real
};

// The user and group from a status file.
bool ParseIds(std::string_view text, ProcessIds& ids);

// A zombie or a dead process has ended, though /proc still shows it.
bool HasEnded(const ProcessStat& stat);

// Reads an open file to its end.
bool ReadWhole(int fd, std::string& text);
// The resolved path of the executable that the pid now runs; empty if
// unknown. A hint only: a pid is no process (see Process.h).
std::string ExecutablePath(pid_t pid);

}

#endif
