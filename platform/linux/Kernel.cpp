// The Kernel Kit calls on Linux: a team is a process, an area one of its
// memory mappings.
#include <OS.h>

#include <errno.h>
#include <set>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <utility>

#include "Proc.h"
#include "TeamTable.h"

using namespace BPrivate;

namespace {

// The areas of one walk, read from smaps in one go when the walk starts
// (cookie 0); the later calls step through them. Kept per thread and reused,
// so a sample allocates nothing once the buffers have grown.
struct AreaSnapshot {
	team_id team = -1;
	std::string text;
	std::vector<Mapping> mappings;
};

thread_local AreaSnapshot sSnapshot;


void
CopyName(char* field, size_t size, const std::string& name)
{
	snprintf(field, size, "%s", name.c_str());
}


std::string
AreaName(const Mapping& mapping)
{
	if (mapping.path.empty())
		return "anonymous";
	if (mapping.path[0] != '/')
		return mapping.path;  // [heap], [stack], [vdso] ...
	return mapping.path.substr(mapping.path.rfind('/') + 1);
}

}


status_t
get_team_info(team_id team, team_info* info)
{
	std::shared_ptr<Process> process = TeamTable::Resolve(team);
	ProcessStat stat;
	ProcessIds ids;
	if (process == nullptr || !process->ReadStat(stat)
		|| !process->ReadIds(ids))
		return B_BAD_TEAM_ID;

	std::string commandLine, maps;
	process->ReadFile("cmdline", commandLine);
	std::vector<Mapping> mappings;
	if (process->ReadFile("maps", maps))
		ParseMappings(maps, mappings);

	std::set<std::pair<std::string, uint64>> images;
	for (const Mapping& mapping : mappings) {
		if (mapping.inode != 0 && (mapping.protection & B_EXECUTE_AREA) != 0)
			images.emplace(mapping.device, mapping.inode);
	}

	team_info result = {};
	result.team = team;
	result.thread_count = stat.threads;
	result.image_count = static_cast<int32>(images.size());
	result.area_count = static_cast<int32>(mappings.size());
	result.debugger_nub_thread = -1;
	result.debugger_nub_port = -1;
	std::string args;
	for (size_t start = 0; start < commandLine.size();) {
		size_t end = commandLine.find('\0', start);
		if (end == std::string::npos)
			end = commandLine.size();
		if (!args.empty())
			args += ' ';
		args.append(commandLine, start, end - start);
		result.argc++;
		start = end + 1;
	}
	CopyName(result.args, sizeof(result.args), args);
	result.uid = ids.uid;
	result.gid = ids.gid;
	*info = result;
	return B_OK;
}


status_t
get_next_area_info(team_id team, int32* cookie, area_info* info)
{
	AreaSnapshot& snapshot = sSnapshot;
	if (*cookie == 0) {
		snapshot.team = -1;
		std::shared_ptr<Process> process = TeamTable::Resolve(team);
		if (process == nullptr || !process->ReadFile("smaps", snapshot.text))
			return B_BAD_TEAM_ID;
		ParseMappings(snapshot.text, snapshot.mappings);
		snapshot.team = team;
	}
	if (snapshot.team != team || *cookie < 0
		|| static_cast<size_t>(*cookie) >= snapshot.mappings.size()) {
		snapshot.team = -1;
		return B_BAD_VALUE;
	}

	int32 index = (*cookie)++;
	const Mapping& mapping = snapshot.mappings[index];
	area_info result = {};
	result.area = index + 1;
	CopyName(result.name, sizeof(result.name), AreaName(mapping));
	result.size = static_cast<size_t>(mapping.end - mapping.start);
	result.lock = B_NO_LOCK;
	result.protection = mapping.protection;
	result.team = team;
	result.ram_size = mapping.residentBytes > UINT32_MAX
		? UINT32_MAX : static_cast<uint32>(mapping.residentBytes);
	result.address = reinterpret_cast<void*>(mapping.start);
	*info = result;
	return B_OK;
}


status_t
kill_team(team_id team)
{
	// Through the process descriptor: the signal reaches the process the id
	// names or none, never one that took its pid since.
	std::shared_ptr<Process> process = TeamTable::Resolve(team);
	return process != nullptr ? process->Signal(SIGKILL) : B_BAD_TEAM_ID;
}


status_t
snooze(bigtime_t microseconds)
{
	if (microseconds <= 0)
		return B_OK;
	timespec deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	deadline.tv_sec += microseconds / 1000000;
	deadline.tv_nsec += (microseconds % 1000000) * 1000;
	if (deadline.tv_nsec >= 1000000000) {
		deadline.tv_sec++;
		deadline.tv_nsec -= 1000000000;
	}
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr)
			== EINTR) {
	}
	return B_OK;
}


bigtime_t
system_time()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
