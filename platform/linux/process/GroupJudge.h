// Whether a tree may be killed through its root's control group (cgroup
// v2) as a whole, by writing its cgroup.kill: decided from what was read of
// the group, so that every case can be tried on made-up facts. The parsers
// of what it is read from are here too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace BPrivate {

enum class GroupVerdict {
	kWhole,          // it holds the tree alone: kill it whole
	kNoGroup,        // no group known, or it cannot be read
	kRootGroup,      // the hierarchy's root: every process of the host
	kOwnGroup,       // the daemon's own, or one that holds it
	kUntrusted,      // another user may put processes in it, or has a part
	kSubgroups,      // it has groups of its own, which a kill reaches too
	kStranger,       // it lists a process of no member's
	kMemberElsewhere,  // a member that runs is not listed: in another group
	kKillFailed      // judged whole, but its cgroup.kill could not be written
};

// A folder on the way to the group, or the group's cgroup.procs or
// cgroup.threads.
struct GroupEntry {
	std::string place;
	uid_t owner;
	mode_t mode;
};

struct GroupFacts {
	// The root's group and the daemon's, as /proc/PID/cgroup names them.
	std::string group;
	std::string ownGroup;
	// The daemon's effective user.
	uid_t user = 0;
	// From the mount's folder down to the group's, then its cgroup.procs
	// and cgroup.threads.
	std::vector<GroupEntry> entries;
	bool subgroups = false;
	// The pids its cgroup.procs lists (0 for one this daemon cannot see).
	std::vector<pid_t> listed;
	// The pids of the members that run after it was listed; of the listed
	// pids, those proven children of such members (not found by the looks)
	// and those that no process has any more.
	std::vector<pid_t> members;
	std::vector<pid_t> children;
	std::vector<pid_t> ended;
};

// What the group's path and its entries allow, the processes aside.
GroupVerdict JudgeGroupPlace(const GroupFacts& facts);
// All of it: kWhole only when the place allows it and the group lists the
// running members, their children and processes since ended, and nothing
// else.
GroupVerdict JudgeGroup(const GroupFacts& facts);

// The path of the cgroup v2 line ("0::PATH") of a /proc/PID/cgroup text.
std::optional<std::string> ParseGroupLine(std::string_view text);

// Where a group's folder is: the folder a cgroup2 file system is mounted
// on, and the names that lead from it to the group.
struct GroupFolder {
	std::string mount;
	std::vector<std::string> names;
};

// From a /proc/self/mountinfo text: the first cgroup2 mount whose root
// holds the group. None when no mount does or when the path is not a plain
// one (a group outside this daemon's cgroup namespace reads "/..").
std::optional<GroupFolder> FindGroupFolder(std::string_view mountinfo,
	const std::string& group);

// The pids of a cgroup.procs text, one a line.
std::vector<pid_t> ParseGroupPids(std::string_view text);

}
