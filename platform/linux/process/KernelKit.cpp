// The Kernel Kit calls on Linux: a team is a process, an area one of its
// memory mappings; a team bound with its tree's memory is the process and
// all its descendants.
#include <OS.h>

#include <algorithm>
#include <errno.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "linux/process/AnswerLife.h"
#include "linux/process/MemoryMap.h"
#include "linux/process/TreeKill.h"
#include "linux/process/TreeMemory.h"
#include "linux/roster/adapters/TeamTable.h"
#include "linux/support/HeldOutput.h"

using namespace BPrivate;

namespace {

// The areas of the last sample, kept per thread and reused, so that a
// sample allocates nothing once they have grown. get_team_info reads the
// areas; a walk of the same team that starts (cookie 0) right after takes
// them as they are and reads only their sizes, so a sample reads the list
// of mappings once.
struct Sample {
	team_id team = -1;
	// The process that get_team_info found running: the walk that follows
	// reads it through its kept files without looking again. Not held:
	// one that the platform has let go of since is looked up again.
	std::weak_ptr<Process> process;
	// Whose areas the team's are: those in map, or those in tree.
	MemoryScope scope = MemoryScope::kProcess;
	// Sizes read: a walk is under way.
	bool walking = false;
	bigtime_t areasReadAt = 0;
	MemoryMap map;
	TreeMemory tree;
};

thread_local Sample sSample;
// A tree's counts, read while a walk is under way that keeps the areas in
// sSample.
thread_local TreeMemory sTreeCounts;

// How long after get_team_info a walk may take the areas it read; a walk
// that starts later reads them anew, so as to miss no mapping made since.
const bigtime_t kAreasFreshFor = 100000;

// The last answer of get_team_info, kept per thread. A team asked about
// again soon after while its process runs gets it again: a wait for a team
// to end asks many times a second, and a full answer reads all of its
// mappings. A walk of the areas (a sample) drops it, so that the next
// sample reads its counts anew; one that came soon after asks without a
// walk would count what the first of them read.
struct Answer {
	std::weak_ptr<Process> process;
	MemoryScope scope = MemoryScope::kProcess;
	bigtime_t readAt = 0;
	bigtime_t freshFor = 0;
	team_info info = {};
};

thread_local Answer sAnswer;

// How much of a team's command line get_team_info reads: its args hold the
// first 63 bytes and argc counts the arguments that begin within these,
// so that one of megabytes costs a sample no more than a short one.
const size_t kArgumentsRead = 4096;

// What get_team_info read last of a bound process besides its memory, kept
// per thread: its threads, ids and arguments, which a sample reads once a
// minute, and anew once the process runs another program (its kept maps
// have been let go of since), while it reads the memory every time.
struct Facts {
	std::weak_ptr<Process> process;
	std::weak_ptr<const FileDescriptor> maps;
	bigtime_t readAt = 0;
	int32 threads = 0;
	UserIds ids = {};
	std::string commandLine;
};

thread_local Facts sFacts;

const bigtime_t kFactsFreshFor = 60000000;


// The facts of the process: those read last where `reuse` allows it and
// they are still of its program and fresh, otherwise read now. Null when
// they cannot be read (it has ended).
const Facts*
ReadFacts(const std::shared_ptr<Process>& process, bool reuse)
{
	Facts& facts = sFacts;
	std::shared_ptr<const FileDescriptor> maps;
	if (reuse)
		maps = process->KeptFile(Process::Kept::kMaps);
	bigtime_t now = system_time();
	if (maps != nullptr && facts.process.lock() == process
		&& facts.maps.lock() == maps && now - facts.readAt < kFactsFreshFor)
		return &facts;
	facts.process.reset();
	if (!process->CountThreadsKept(facts.threads)
		|| !process->ReadIdsKept(facts.ids))
		return nullptr;
	facts.commandLine.clear();
	process->ReadKeptFile(Process::Kept::kCmdline, facts.commandLine,
		kArgumentsRead);
	if (maps != nullptr) {
		facts.process = process;
		facts.maps = maps;
		facts.readAt = now;
	}
	return &facts;
}


void
CopyName(char* field, size_t size, const std::string& name)
{
	snprintf(field, size, "%s", name.c_str());
}



// The answer kept for the team's process while it is fresh, given again
// while the process's descriptor says it runs: that one poll stands for
// the read. An id bound to none opens its process anew each time, which
// never matches the answer kept. Nothing when there is no such answer.
std::optional<status_t>
KeptAnswer(team_id team, MemoryScope scope,
	const std::shared_ptr<Process>& process, bool known, bigtime_t now,
	team_info* info)
{
	const Answer& answer = sAnswer;
	if (answer.info.team != team || answer.scope != scope
		|| answer.process.lock() != process
		|| now - answer.readAt >= answer.freshFor)
		return std::nullopt;
	if (known && TeamTable::Resolve(team) == nullptr)
		return B_BAD_TEAM_ID;
	*info = answer.info;
	return B_OK;
}


// What a read of a team's areas found.
struct AreaCounts {
	bool read = false;
	int32 images = 0;
	int32 areas = 0;
	// The threads of a tree's members other than its root.
	int32 memberThreads = 0;
};


// Reads the team's areas, kept in sSample for the walk that follows when
// keep is set, only counted otherwise.
AreaCounts
CountAreas(const std::shared_ptr<Process>& process, MemoryScope scope,
	bool keep)
{
	Sample& sample = sSample;
	AreaCounts counts;
	if (scope == MemoryScope::kProcess) {
		counts.read = sample.map.ReadAreas(*process, keep);
		counts.images = sample.map.ImageCount();
		counts.areas = sample.map.AreaCount();
		return counts;
	}
	TreeMemory& tree = keep ? sample.tree : sTreeCounts;
	counts.read = tree.ReadAreas(process);
	counts.images = tree.ImageCount();
	counts.areas = tree.AreaCount();
	// The threads of the other members, each found running a moment ago.
	const std::vector<std::shared_ptr<Process>>& members = tree.Members();
	for (size_t member = 1; member < members.size(); member++) {
		int32 count;
		if (members[member]->CountThreadsKept(count))
			counts.memberThreads += count;
	}
	return counts;
}


// Notes whose areas sSample holds: the team's, when they were read.
void
KeepSample(team_id team, const std::shared_ptr<Process>& process,
	MemoryScope scope, bool read)
{
	Sample& sample = sSample;
	sample.team = read ? team : -1;
	sample.process = read ? process : nullptr;
	sample.scope = scope;
	sample.areasReadAt = system_time();
}


// The arguments of a command line of zero-ended ones, joined by spaces.
void
SetArguments(team_info& info, const std::string& commandLine)
{
	std::string args;
	for (size_t start = 0; start < commandLine.size();) {
		size_t end = commandLine.find('\0', start);
		if (end == std::string::npos)
			end = commandLine.size();
		if (!args.empty())
			args += ' ';
		args.append(commandLine, start, end - start);
		info.argc++;
		start = end + 1;
	}
	CopyName(info.args, sizeof(info.args), args);
}


team_info
TeamInfo(team_id team, const Facts& facts, const AreaCounts& counts)
{
	team_info result = {};
	result.team = team;
	result.thread_count = facts.threads + counts.memberThreads;
	result.image_count = counts.read ? counts.images : 0;
	result.area_count = counts.read ? counts.areas : 0;
	result.debugger_nub_thread = -1;
	result.debugger_nub_port = -1;
	SetArguments(result, facts.commandLine);
	result.uid = facts.ids.uid;
	result.gid = facts.ids.gid;
	return result;
}


// A walk's start (cookie 0): the areas that get_team_info read a moment
// ago are taken as they are, only their sizes read; otherwise they are
// read anew. False when the team's process cannot be read.
bool
StartWalk(team_id team)
{
	Sample& sample = sSample;
	sAnswer.process.reset();
	bool areasRead = !sample.walking && sample.team == team
		&& system_time() - sample.areasReadAt < kAreasFreshFor;
	MemoryScope scope = sample.scope;
	std::shared_ptr<Process> process = sample.process.lock();
	sample.process.reset();
	if (!areasRead || process == nullptr) {
		TeamTable::Line line;
		process = TeamTable::Resolve(team, &line);
		scope = TeamTable::MemoryOf(line);
		areasRead = areasRead && scope == sample.scope;
	}
	sample.team = -1;
	sample.walking = false;
	if (process == nullptr)
		return false;
	bool read = scope == MemoryScope::kTree
		? sample.tree.ReadSample(process, areasRead)
		: sample.map.ReadSample(*process, areasRead);
	if (!read)
		return false;
	sample.team = team;
	sample.scope = scope;
	sample.walking = true;
	return true;
}


// The area at the cookie's index of the walk under way.
area_info
AreaInfo(team_id team, int32 cookieIndex)
{
	const Sample& sample = sSample;
	bool tree = sample.scope == MemoryScope::kTree;
	size_t index = static_cast<size_t>(cookieIndex);
	const char* name;
	const Area& area = tree ? sample.tree.AreaAt(index, &name)
		: sample.map.Areas()[index];
	uint64 bytes = tree ? sample.tree.Counted(index) : area.residentBytes;
	if (!tree)
		name = sample.map.Name(area);
	area_info result = {};
	result.area = cookieIndex + 1;
	memcpy(result.name, name, strlen(name) + 1);
	result.size = static_cast<size_t>(area.end - area.start);
	result.lock = B_NO_LOCK;
	result.protection = area.protection;
	result.team = team;
	result.ram_size = bytes > UINT32_MAX ? UINT32_MAX
		: static_cast<uint32>(bytes);
	result.address = reinterpret_cast<void*>(area.start);
	return result;
}

}


status_t
get_team_info(team_id team, team_info* info)
{
	// A process bound alone is asked whether it still runs only where its
	// own files do not tell: they are its own whatever has the pid since,
	// and its maps read as empty once it has ended.
	TeamTable::Line line;
	std::shared_ptr<Process> process = TeamTable::Known(team, &line);
	bool known = process != nullptr
		&& TeamTable::MemoryOf(line) == MemoryScope::kProcess;
	if (!known) {
		process = TeamTable::Resolve(team, &line);
		if (process == nullptr)
			return B_BAD_TEAM_ID;
	}
	MemoryScope scope = TeamTable::MemoryOf(line);
	bigtime_t now = system_time();
	if (std::optional<status_t> kept = KeptAnswer(team, scope, process, known,
			now, info))
		return *kept;
	sAnswer.process.reset();

	// A walk under way keeps the areas it goes through; they are only
	// counted then.
	bool keep = !sSample.walking;
	AreaCounts counts = CountAreas(process, scope, keep);
	// A running process maps something.
	const Facts* facts = nullptr;
	if (!known || (counts.read && counts.areas > 0)
		|| TeamTable::Resolve(team) != nullptr)
		facts = ReadFacts(process, known);
	if (keep)
		KeepSample(team, process, scope, counts.read && facts != nullptr);
	if (facts == nullptr)
		return B_BAD_TEAM_ID;

	team_info result = TeamInfo(team, *facts, counts);
	*info = result;
	bigtime_t freshFor = std::clamp(kAnswerCostFactor * (system_time() - now),
		kAnswerFreshFor, kAnswerFreshForAtMost);
	sAnswer = Answer{process, scope, now, freshFor, result};
	return B_OK;
}


status_t
get_next_area_info(team_id team, int32* cookie, area_info* info)
{
	Sample& sample = sSample;
	if (*cookie == 0 && !StartWalk(team))
		return B_BAD_TEAM_ID;
	bool tree = sample.scope == MemoryScope::kTree;
	size_t count = tree ? static_cast<size_t>(sample.tree.AreaCount())
		: sample.map.Areas().size();
	if (!sample.walking || sample.team != team || *cookie < 0
		|| static_cast<size_t>(*cookie) >= count) {
		sample.team = -1;
		sample.walking = false;
		return B_BAD_VALUE;
	}
	*info = AreaInfo(team, (*cookie)++);
	return B_OK;
}


status_t
kill_team(team_id team)
{
	// Through the process descriptor: the signal reaches the process the id
	// names or none, never one that took its pid since; a tree's, each of
	// its processes.
	TeamTable::Line line;
	std::shared_ptr<Process> process = TeamTable::Resolve(team, &line);
	if (process == nullptr)
		return B_BAD_TEAM_ID;
	return TeamTable::MemoryOf(line) == MemoryScope::kTree ? KillTree(process)
		: process->Signal(SIGKILL);
}


status_t
snooze(bigtime_t microseconds)
{
	if (microseconds <= 0)
		return B_OK;
	// A line written before the wait is not kept waiting with it.
	WriteHeldOutput();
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
