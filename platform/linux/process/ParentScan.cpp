/*
 * Rebuilds an index from parents to children out of /proc, opening a stat file only where the
 * parent found by the read before no longer holds. Read sets the old listing aside, then completes
 * and sorts the new one before settling any parent, because KeepParent and ReadParent both look
 * parents up in it by binary search. The links that come out, sorted by parent and then pid, serve
 * ChildrenOf until the next Read.
 */
#include "linux/process/ParentScan.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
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

}


void
ParentScan::Read(const std::function<bool(pid_t)>& wasMember)
{
	// If /proc then fails to open, fListed stays empty, so the next read has nothing to keep and
	// reads every stat line.
	fListedBefore.swap(fListed);
	fListed.clear();
	fLinks.clear();
	DIR* proc = opendir("/proc");
	if (proc == nullptr)
		return;
	ListProcesses(proc);
	for (Listed& process : fListed) {
		// One whose line cannot be read now (parent -1) is tried again.
		if (KeepParent(process, wasMember) || ReadParent(dirfd(proc), process))
			fLinks.push_back(Link{process.parent, process.pid});
	}
	closedir(proc);
	std::sort(fLinks.begin(), fLinks.end(), [](const Link& a, const Link& b) {
		return a.parent != b.parent ? a.parent < b.parent : a.pid < b.pid;
	});
}


void
ParentScan::ListProcesses(DIR* proc)
{
	while (dirent* entry = readdir(proc)) {
		pid_t pid = 0;
		const char* end = entry->d_name + strlen(entry->d_name);
		auto [last, error] = std::from_chars(entry->d_name, end, pid);
		// The whole name must be a number: "12a" stops short of its end, and "-5" parses but is
		// not above zero.
		if (error == std::errc() && last == end && pid > 0)
			fListed.push_back(Listed{pid, entry->d_ino, -1, 0});
	}
	std::sort(fListed.begin(), fListed.end(),
		[](const Listed& a, const Listed& b) { return a.pid < b.pid; });
}


bool
ParentScan::KeepParent(Listed& process,
	const std::function<bool(pid_t)>& wasMember) const
{
	const Listed* before = Lookup(fListedBefore, process.pid);
	if (before == nullptr || before->inode != process.inode
		|| wasMember(before->parent))
		return false;
	// Pid 0 stands for the kernel, the parent of init and kthreadd.
	const Listed* parent = Lookup(fListed, before->parent);
	// With parent 40 kept at inode 900, an entry for 40 that now shows inode 901 is another
	// process, so the stat line is read again. A kept parent of -1 is not found here either.
	bool same = parent != nullptr && parent->inode == before->parentInode;
	if (before->parent != 0 && !same)
		return false;
	process.parent = before->parent;
	process.parentInode = before->parentInode;
	return true;
}


bool
ParentScan::ReadParent(int proc, Listed& process) const
{
	char path[32];
	snprintf(path, sizeof(path), "%d/stat", (int)process.pid);
	FileDescriptor file(openat(proc, path, O_RDONLY | O_CLOEXEC));
	if (!file.IsValid())
		return false;
	char text[kStatRead];
	ssize_t length = read(file.Get(), text, sizeof(text));
	StatLine stat;
	if (length <= 0 || !ParseStat(std::string_view(text,
			static_cast<size_t>(length)), stat))
		return false;
	const Listed* parent = Lookup(fListed, stat.parent);
	process.parent = stat.parent;
	// A parent not listed (gone already) has its child read again.
	process.parentInode = parent != nullptr ? parent->inode : 0;
	return true;
}


void
ParentScan::ChildrenOf(pid_t parent, std::vector<pid_t>& children) const
{
	// The comparison ignores the pid, so links (1,5), (1,9), (4,7) give 5 and 9 for parent 1,
	// appended to what children already holds.
	auto range = std::equal_range(fLinks.begin(), fLinks.end(),
		Link{parent, 0}, [](const Link& a, const Link& b) {
			return a.parent < b.parent;
		});
	for (auto link = range.first; link != range.second; link++)
		children.push_back(link->pid);
}


const ParentScan::Listed*
ParentScan::Lookup(const std::vector<Listed>& listed, pid_t pid)
{
	auto found = std::lower_bound(listed.begin(), listed.end(), pid,
		[](const Listed& process, pid_t value) { return process.pid < value; });
	// lower_bound stops at the first pid not below the one sought, which may be a different
	// process.
	return found != listed.end() && found->pid == pid ? &*found : nullptr;
}

}
