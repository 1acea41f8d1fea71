#include "linux/process/GroupKill.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>

#include "linux/process/Proc.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

namespace {

bool
ReadOwnFile(const char* path, std::string& text)
{
	FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
	return file.IsValid() && ReadWhole(file.Get(), text);
}


// Notes the owner and mode of what is open at the place, which must be of
// the cgroup2 file system.
bool
Note(const FileDescriptor& file, const std::string& place,
	std::vector<GroupEntry>& entries)
{
	struct stat st;
	struct statfs fileSystem;
	if (!file.IsValid() || fstat(file.Get(), &st) != 0
		|| fstatfs(file.Get(), &fileSystem) != 0
		|| fileSystem.f_type != CGROUP2_SUPER_MAGIC)
		return false;
	entries.push_back(GroupEntry{place, st.st_uid, st.st_mode});
	return true;
}


// The group's folder, opened from the mount down one name at a time,
// following no link, each folder on the way noted; invalid when a step
// fails.
FileDescriptor
OpenGroup(const GroupFolder& folder, std::vector<GroupEntry>& entries)
{
	FileDescriptor at(open(folder.mount.c_str(),
		O_PATH | O_DIRECTORY | O_CLOEXEC));
	std::string place = folder.mount;
	if (!Note(at, place, entries))
		return FileDescriptor();
	for (const std::string& name : folder.names) {
		FileDescriptor next(openat(at.Get(), name.c_str(),
			O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
		place += "/" + name;
		if (!Note(next, place, entries))
			return FileDescriptor();
		at = std::move(next);
	}
	return at;
}


// Whether the group's folder holds a folder: a group of its own. Nothing
// is told when it cannot be read.
std::optional<bool>
HasSubgroups(const FileDescriptor& group)
{
	int listing = openat(group.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
	if (folder == nullptr) {
		if (listing >= 0)
			close(listing);
		return std::nullopt;
	}
	bool found = false;
	errno = 0;
	while (dirent* entry = readdir(folder)) {
		if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;
		struct stat st;
		if (entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN
				&& fstatat(dirfd(folder), entry->d_name, &st,
					AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))) {
			found = true;
			break;
		}
	}
	bool failed = !found && errno != 0;
	closedir(folder);
	if (failed)
		return std::nullopt;
	return found;
}


// Read through the root's descriptor: the group is the root's, not that of
// a process that took its pid. This process's group and user besides, and
// the mount table into `mounts`.
bool
ReadGroups(const Process& root, GroupFacts& facts, std::string& mounts)
{
	std::string text;
	std::optional<std::string> group;
	std::optional<std::string> own;
	if (!root.ReadFile("cgroup", text) || !(group = ParseGroupLine(text))
		|| !ReadOwnFile("/proc/self/cgroup", text)
		|| !(own = ParseGroupLine(text))
		|| !ReadOwnFile("/proc/self/mountinfo", mounts))
		return false;
	facts.group = *group;
	facts.ownGroup = *own;
	facts.user = geteuid();
	return true;
}


// Who may move a process into the opened group, or a thread, and whether
// it holds groups of its own; its cgroup.procs is opened into procs.
bool
NoteMembership(const FileDescriptor& opened, GroupFacts& facts,
	FileDescriptor& procs)
{
	std::string place = facts.entries.back().place;
	procs = FileDescriptor(openat(opened.Get(), "cgroup.procs",
		O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
	FileDescriptor threads(openat(opened.Get(), "cgroup.threads",
		O_PATH | O_NOFOLLOW | O_CLOEXEC));
	std::optional<bool> subgroups = HasSubgroups(opened);
	if (!Note(procs, place + "/cgroup.procs", facts.entries)
		|| !Note(threads, place + "/cgroup.threads", facts.entries)
		|| !subgroups)
		return false;
	facts.subgroups = *subgroups;
	return true;
}


// Sorts the listed pids that are no running member's: those no process has
// any more, and those proven children of running members or of processes
// so proven (made after the last look by a member that did not stop),
// held. The rest are left out of both.
void
Sort(GroupFacts& facts, const std::vector<std::shared_ptr<Process>>& members,
	std::vector<std::shared_ptr<Process>>& children)
{
	std::unordered_map<pid_t, const Process*> running;
	for (const std::shared_ptr<Process>& member : members) {
		if (!member->HasEnded()) {
			running[member->Pid()] = member.get();
			facts.members.push_back(member->Pid());
		}
	}
	std::vector<std::shared_ptr<Process>> unproven;
	for (pid_t pid : facts.listed) {
		if (pid <= 0 || running.count(pid) != 0)
			continue;
		std::shared_ptr<Process> process = Process::Open(pid);
		if (process != nullptr)
			unproven.push_back(std::move(process));
		else if (errno == ESRCH)
			facts.ended.push_back(pid);
	}
	for (bool proved = true; proved;) {
		proved = false;
		for (auto at = unproven.begin(); at != unproven.end();) {
			StatLine stat;
			auto parent = (*at)->ReadStat(stat)
				? running.find(stat.parent) : running.end();
			// Read as its parent's child while the parent still ran.
			if (parent == running.end() || parent->second->HasEnded()) {
				++at;
				continue;
			}
			running[(*at)->Pid()] = at->get();
			facts.children.push_back((*at)->Pid());
			children.push_back(std::move(*at));
			at = unproven.erase(at);
			proved = true;
		}
	}
}

}


GroupVerdict
KillGroup(const Process& root,
	const std::vector<std::shared_ptr<Process>>& members,
	std::vector<std::shared_ptr<Process>>& children)
{
	GroupFacts facts;
	std::string text;
	if (!ReadGroups(root, facts, text))
		return GroupVerdict::kNoGroup;
	std::optional<GroupFolder> folder = FindGroupFolder(text, facts.group);
	if (!folder)
		return GroupVerdict::kNoGroup;
	FileDescriptor opened = OpenGroup(*folder, facts.entries);
	FileDescriptor procs;
	if (!opened.IsValid() || !NoteMembership(opened, facts, procs))
		return GroupVerdict::kNoGroup;
	GroupVerdict verdict = JudgeGroupPlace(facts);
	if (verdict != GroupVerdict::kWhole)
		return verdict;

	// Listed before the members are asked whether they run: one that runs
	// after was in the group when it was listed, if it was in it at all.
	if (!ReadWhole(procs.Get(), text))
		return GroupVerdict::kNoGroup;
	facts.listed = ParseGroupPids(text);
	std::vector<std::shared_ptr<Process>> proven;
	Sort(facts, members, proven);
	verdict = JudgeGroup(facts);
	if (verdict != GroupVerdict::kWhole)
		return verdict;
	children.insert(children.end(), proven.begin(), proven.end());
	FileDescriptor kill(openat(opened.Get(), "cgroup.kill",
		O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
	if (!kill.IsValid() || write(kill.Get(), "1", 1) != 1)
		return GroupVerdict::kKillFailed;
	return GroupVerdict::kWhole;
}

}
