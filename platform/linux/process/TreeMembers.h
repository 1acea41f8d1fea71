// The processes of a tree: a root and its descendants, found from the root
// down as the children of members that run, each held by its descriptor.
#pragma once

#include <OS.h>

#include <functional>
#include <memory>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

#include "linux/process/ParentScan.h"
#include "linux/process/Process.h"

namespace BPrivate {

class TreeMembers {
public:
	enum class Source {
		// Each member's task/TID/children, read through the files it keeps
		// open: a look costs the tree, not the host.
		kChildren,
		// The parent that every process's stat line names (ParentScan),
		// where the kernel lists no children.
		kParents
	};

	// kChildren where this kernel has the files, kParents otherwise (said
	// once); tried once, at the first call.
	static Source Best();

	explicit TreeMembers(Source source = Best());

	// Looks for the root's descendants now, level by level, as a sample
	// does. A process counts once it is held and, after it was read as the
	// child of a member, that member still runs: a pid that went to a
	// stranger meanwhile brings none in, and neither does the number of a
	// member that has ended. Members of the look before are held on to
	// again while they run, with the files they keep.
	void Find(const std::shared_ptr<Process>& root);
	// Looks again at the children of every member that runs, wherever it
	// has gone since (an orphan's new parent may be no member), and adds
	// those not found before; members stay, ended or not. Each member is
	// given to `found` once, before its children are looked at. What
	// Begin starts from.
	void Begin(const std::shared_ptr<Process>& root);
	void Grow(const std::function<void(const Process&)>& found);

	// The root, then the members each one's children after it, in the
	// order they were found.
	const std::vector<std::shared_ptr<Process>>& Members() const
		{ return fMembers; }

private:
	void Walk(const std::function<void(const Process&)>& found);
	void ListChildren(const Process& member, std::vector<pid_t>& children);
	void ListOtherThreadsChildren(const Process& member,
		std::vector<pid_t>& children);
	void ReadThreadChildren(const FileDescriptor& task, pid_t thread,
		std::vector<pid_t>& children);
	void AddChildren(const Process& member, std::vector<pid_t>& children);
	// The running member that has the pid, if any.
	std::shared_ptr<Process> Running(pid_t pid) const;
	std::shared_ptr<Process> Previous(pid_t pid) const;

	Source fSource;
	ParentScan fScan;
	std::vector<std::shared_ptr<Process>> fMembers;
	// Members by pid: the last one found with each.
	std::unordered_map<pid_t, size_t> fIndex;
	// How many members were given to `found`.
	size_t fAnnounced;
	// The members of the look before, by pid, held on to again while they
	// run.
	std::unordered_map<pid_t, std::shared_ptr<Process>> fPrevious;
	std::vector<pid_t> fChildren;
	std::string fText;
};

}
