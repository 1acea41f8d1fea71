#include "linux/process/TreeMembers.h"

#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/process/Proc.h"
#include "linux/support/FileDescriptor.h"
#include "linux/support/SayOnce.h"

namespace BPrivate {

namespace {

// The pids of a children file: numbers, each followed by a space.
void
ParsePids(std::string_view text, std::vector<pid_t>& pids)
{
	const char* at = text.data();
	const char* end = at + text.size();
	while (at < end) {
		pid_t pid;
		auto [last, error] = std::from_chars(at, end, pid);
		if (error != std::errc() || last == at) {
			at++;
			continue;
		}
		if (pid > 0)
			pids.push_back(pid);
		at = last;
	}
}


// A task folder's entry that names a thread.
bool
ParseThread(const char* name, pid_t& thread)
{
	const char* end = name + strlen(name);
	auto [last, error] = std::from_chars(name, end, thread);
	return error == std::errc() && last == end;
}

}


TreeMembers::Source
TreeMembers::Best()
{
	static const Source source = [] {
		if (access("/proc/thread-self/children", R_OK) == 0)
			return Source::kChildren;
		SayOnce("this kernel lists no children in /proc "
			"(CONFIG_PROC_CHILDREN); the processes of a tree are found "
			"from every process's stat line, at a cost that grows with the "
			"host");
		return Source::kParents;
	}();
	return source;
}


TreeMembers::TreeMembers(Source source)
	:
	fSource(source),
	fAnnounced(0)
{
}


void
TreeMembers::Find(const std::shared_ptr<Process>& root)
{
	fPrevious.clear();
	for (std::shared_ptr<Process>& member : fMembers)
		fPrevious[member->Pid()] = std::move(member);
	Begin(root);
	Walk(nullptr);
	fPrevious.clear();
}


void
TreeMembers::Begin(const std::shared_ptr<Process>& root)
{
	fMembers.assign(1, root);
	fIndex.clear();
	fIndex[root->Pid()] = 0;
	fAnnounced = 0;
}


void
TreeMembers::Grow(const std::function<void(const Process&)>& found)
{
	Walk(found);
}


void
TreeMembers::Walk(const std::function<void(const Process&)>& found)
{
	if (fSource == Source::kParents) {
		fScan.Read([this](pid_t pid) {
			return fIndex.count(pid) != 0 || fPrevious.count(pid) != 0;
		});
	}
	// Members found on the way are looked at in the same walk.
	for (size_t index = 0; index < fMembers.size(); index++) {
		std::shared_ptr<Process> member = fMembers[index];
		if (index >= fAnnounced) {
			if (found)
				found(*member);
			fAnnounced = index + 1;
		}
		fChildren.clear();
		ListChildren(*member, fChildren);
		AddChildren(*member, fChildren);
	}
}


// Hints: the pids that were the member's children as it was read.
void
TreeMembers::ListChildren(const Process& member, std::vector<pid_t>& children)
{
	if (fSource == Source::kParents) {
		fScan.ChildrenOf(member.Pid(), children);
		return;
	}
	// The files are the member's own: once it has ended they list none.
	std::shared_ptr<const FileDescriptor> main
		= member.KeptFile(Process::Kept::kChildren);
	if (main == nullptr || !ReadWholeFromStart(main->Get(), fText))
		return;
	ParsePids(fText, children);
	ListOtherThreadsChildren(member, children);
}


// A child is listed under the thread that made it: the other threads'
// files too, opened through the member's task folder.
void
TreeMembers::ListOtherThreadsChildren(const Process& member,
	std::vector<pid_t>& children)
{
	std::shared_ptr<const FileDescriptor> task
		= member.KeptFile(Process::Kept::kTask);
	struct stat folder;
	if (task == nullptr || fstat(task->Get(), &folder) != 0
		|| folder.st_nlink <= 3)
		return;
	int listing = openat(task->Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR* threads = listing >= 0 ? fdopendir(listing) : nullptr;
	if (threads == nullptr) {
		if (listing >= 0)
			close(listing);
		return;
	}
	while (dirent* entry = readdir(threads)) {
		pid_t thread;
		if (ParseThread(entry->d_name, thread) && thread != member.Pid())
			ReadThreadChildren(*task, thread, children);
	}
	closedir(threads);
}


void
TreeMembers::ReadThreadChildren(const FileDescriptor& task, pid_t thread,
	std::vector<pid_t>& children)
{
	char name[32];
	snprintf(name, sizeof(name), "%d/children", (int)thread);
	FileDescriptor file(openat(task.Get(), name, O_RDONLY | O_CLOEXEC));
	if (file.IsValid() && ReadWhole(file.Get(), fText))
		ParsePids(fText, children);
}


// Those of the hints that are the member's children: held, and read as its
// children while the member still ran after.
void
TreeMembers::AddChildren(const Process& member, std::vector<pid_t>& children)
{
	std::vector<std::shared_ptr<Process>> proven;
	for (pid_t pid : children) {
		if (Running(pid) != nullptr)
			continue;
		// One held from the look before and running after the member listed
		// its pid is the child listed; by the parents' scan, only a hint.
		std::shared_ptr<Process> child = Previous(pid);
		bool readParent = child == nullptr || fSource == Source::kParents;
		if (child == nullptr)
			child = Process::Open(pid);
		StatLine stat;
		if (child == nullptr || (readParent
				&& (!child->ReadStat(stat) || stat.parent != member.Pid())))
			continue;
		proven.push_back(std::move(child));
	}
	if (proven.empty() || member.HasEnded())
		return;
	for (std::shared_ptr<Process>& child : proven) {
		fIndex[child->Pid()] = fMembers.size();
		fMembers.push_back(std::move(child));
	}
}


std::shared_ptr<Process>
TreeMembers::Running(pid_t pid) const
{
	auto found = fIndex.find(pid);
	if (found == fIndex.end() || fMembers[found->second]->HasEnded())
		return nullptr;
	return fMembers[found->second];
}


// A member of the look before with this pid, while it runs: its
// descriptor names the process that has the pid now.
std::shared_ptr<Process>
TreeMembers::Previous(pid_t pid) const
{
	auto found = fPrevious.find(pid);
	if (found == fPrevious.end() || found->second->HasEnded())
		return nullptr;
	return found->second;
}

}
