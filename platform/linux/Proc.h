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
// The real user and group from a status file.
bool ParseIds(std::string_view text, uid_t& uid, gid_t& gid);

// A zombie or a dead process has ended, though /proc still shows it.
bool HasEnded(const ProcessStat& stat);

bool ReadProcFile(pid_t pid, const char* name, std::string& text);
bool ReadStat(pid_t pid, ProcessStat& stat);
// The process exists and has not ended (a zombie has ended); fills its
// start time when asked.
bool IsAlive(pid_t pid, uint64* startTime = nullptr);
// The resolved path of the executable the process runs; empty if unknown.
std::string ExecutablePath(pid_t pid);
// Every process id in /proc.
std::vector<pid_t> ListProcesses();

}

#endif
