#include "linux/process/ProcessTree.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <string_view>
#include <unistd.h>

#include "linux/process/Proc.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

namespace {

// Enough of a stat line for the fields up to the start time, whatever the
// command's name.
const size_t kStatRead = 1024;

// How many looks a kill stops the tree's new members for. Members that
// cannot be stopped (another user's, to a daemon that is not root, or one
// whose tracer takes the stop back) may fork faster than a look ends: after
// these, all those found are killed all the same.
const int kStopRounds = 64;

}


void
ProcessTree::Find(const std::shared_ptr<Process>& root)
{
	fPrevious.swap(fMembers);
	std::sort(fPrevious.begin(), fPrevious.end(),
		[](const std::shared_ptr<Process>& a, const std::shared_ptr<Process>& b) {
			return a->Pid() < b->Pid();
		});
	fMembers.clear();
	fMembers.push_back(root);
	ReadLinks();
	for (size_t index = 0; index < fMembers.size(); index++) {
		pid_t parent = fMembers[index]->Pid();
		auto children = std::equal_range(fLinks.begin(), fLinks.end(),
			Link{parent, 0}, [](const Link& a, const Link& b) {
				return a.parent < b.parent;
			});
		for (auto link = children.first; link != children.second; link++) {
			std::shared_ptr<Process> child = Held(link->pid);
			if (child == nullptr)
				child = Process::Open(link->pid);
			ProcessStat stat;
			if (child != nullptr && child->ReadStat(stat)
				&& stat.parent == parent)
				fMembers.push_back(std::move(child));
		}
	}
	fPrevious.clear();
}


// Each process's parent as its stat line says, read by pid: hints, which
// Find checks through the descriptors of those it takes. A parent changes
// only when it ends (its children go to a reaper), so the stat line of a
// process listed before is read again only when its parent's entry has
// gone or is another process's, or its parent was a member of the look
// before: one that has ended may linger unreaped, its entry there, while
// its children have gone to a reaper in the tree. The others cost a
// directory entry.
void
ProcessTree::ReadLinks()
{
	fListedBefore.swap(fListed);
	fListed.clear();
	fLinks.clear();
	DIR* proc = opendir("/proc");
	if (proc == nullptr)
		return;
	while (dirent* entry = readdir(proc)) {
		pid_t pid;
		const char* end = entry->d_name + strlen(entry->d_name);
		auto [last, error] = std::from_chars(entry->d_name, end, pid);
		if (error == std::errc() && last == end && pid > 0)
			fListed.push_back(Listed{pid, entry->d_ino, -1, 0});
	}
	std::sort(fListed.begin(), fListed.end(),
		[](const Listed& a, const Listed& b) { return a.pid < b.pid; });

	char text[kStatRead];
	for (Listed& process : fListed) {
		const Listed* before = Lookup(fListedBefore, process.pid);
		if (before != nullptr && before->inode == process.inode
			&& !WasMember(before->parent)) {
			// Pid 0 stands for the kernel, the parent of init and kthreadd.
			const Listed* parent = Lookup(fListed, before->parent);
			bool same = parent != nullptr
				&& parent->inode == before->parentInode;
			if (before->parent == 0 || same) {
				process.parent = before->parent;
				process.parentInode = before->parentInode;
				fLinks.push_back(Link{process.parent, process.pid});
				continue;
			}
		}
		// One whose line cannot be read now (parent -1) is tried again.
		char path[32];
		snprintf(path, sizeof(path), "%d/stat", (int)process.pid);
		FileDescriptor file(openat(dirfd(proc), path, O_RDONLY | O_CLOEXEC));
		if (!file.IsValid())
			continue;
		ssize_t length = read(file.Get(), text, sizeof(text));
		ProcessStat stat;
		if (length <= 0 || !ParseStat(std::string_view(text, length), stat))
			continue;
		const Listed* parent = Lookup(fListed, stat.parent);
		process.parent = stat.parent;
		// A parent not listed (gone already) has its child read again.
		process.parentInode = parent != nullptr ? parent->inode : 0;
		fLinks.push_back(Link{stat.parent, process.pid});
	}
	closedir(proc);
	std::sort(fLinks.begin(), fLinks.end(), [](const Link& a, const Link& b) {
		return a.parent != b.parent ? a.parent < b.parent : a.pid < b.pid;
	});
}


const ProcessTree::Listed*
ProcessTree::Lookup(const std::vector<Listed>& listed, pid_t pid) const
{
	auto found = std::lower_bound(listed.begin(), listed.end(), pid,
		[](const Listed& process, pid_t value) { return process.pid < value; });
	return found != listed.end() && found->pid == pid ? &*found : nullptr;
}


bool
ProcessTree::WasMember(pid_t pid) const
{
	auto found = std::lower_bound(fPrevious.begin(), fPrevious.end(), pid,
		[](const std::shared_ptr<Process>& member, pid_t value) {
			return member->Pid() < value;
		});
	return found != fPrevious.end() && (*found)->Pid() == pid;
}


// A member of the look before with this pid, while it runs: its
// descriptor names the process that has the pid now.
std::shared_ptr<Process>
ProcessTree::Held(pid_t pid) const
{
	auto found = std::lower_bound(fPrevious.begin(), fPrevious.end(), pid,
		[](const std::shared_ptr<Process>& member, pid_t value) {
			return member->Pid() < value;
		});
	if (found != fPrevious.end() && (*found)->Pid() == pid
		&& !(*found)->HasEnded())
		return *found;
	return nullptr;
}


status_t
KillTree(const std::shared_ptr<Process>& root)
{
	ProcessTree tree;
	std::set<std::pair<pid_t, uint64>> known;
	std::vector<std::shared_ptr<Process>> stopped;
	for (int round = 0; round < kStopRounds; round++) {
		bool found = false;
		tree.Find(root);
		for (const std::shared_ptr<Process>& member : tree.Members()) {
			if (!known.insert({member->Pid(), member->StartTime()}).second)
				continue;
			// One that cannot be stopped (another user's, to a daemon that
			// is not root) is not asked again.
			member->Signal(SIGSTOP);
			stopped.push_back(member);
			found = true;
		}
		if (!found)
			break;
	}
	status_t result = root->Signal(SIGKILL);
	// A member that has ended meanwhile needs none.
	for (const std::shared_ptr<Process>& member : stopped) {
		if (member != root)
			member->Signal(SIGKILL);
	}
	return result;
}

}
