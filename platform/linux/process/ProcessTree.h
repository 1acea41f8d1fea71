// The processes of a tree as they are at one moment: a root and all of its
// descendants, found by the parent that /proc/PID/stat names (the kernel
// may list no children of its own), each held by its descriptor.
#ifndef _LINUX_PROCESS_TREE_H
#define _LINUX_PROCESS_TREE_H

#include <OS.h>

#include <memory>
#include <sys/types.h>
#include <vector>

#include "linux/process/Process.h"

namespace BPrivate {

class ProcessTree {
public:
	// Looks for the root's descendants now. A process counts once it is
	// held and, read through its descriptor, still the child of a member,
	// so a pid that went to a stranger meanwhile brings none in.
	void Find(const std::shared_ptr<Process>& root);
	// The root, then the members each one's children after it, level by
	// level.
	const std::vector<std::shared_ptr<Process>>& Members() const
		{ return fMembers; }

private:
	struct Link {
		pid_t parent;
		pid_t pid;
	};
	// A process as /proc lists it (its entry's inode is new for each new
	// process that gets the pid), and its parent as its stat line said
	// when its parent had that entry.
	struct Listed {
		pid_t pid;
		ino_t inode;
		pid_t parent;
		ino_t parentInode;
	};

	void ReadLinks();
	const Listed* Lookup(const std::vector<Listed>& listed, pid_t pid) const;
	// Whether a member of the look before had the pid.
	bool WasMember(pid_t pid) const;
	std::shared_ptr<Process> Held(pid_t pid) const;

	// Every process's parent, ordered by parent.
	std::vector<Link> fLinks;
	// The processes of the last look and the one before, ordered by pid.
	std::vector<Listed> fListed;
	std::vector<Listed> fListedBefore;
	std::vector<std::shared_ptr<Process>> fMembers;
	// The members of the look before, ordered by pid, held on to again
	// while they run.
	std::vector<std::shared_ptr<Process>> fPrevious;
};

// Ends the root and all of its descendants: stops them (SIGSTOP), looking
// again until a look finds no member it has not stopped, so that none can
// fork meanwhile (for a bounded number of looks), then kills each
// (SIGKILL) through its descriptor. What the root's kill returns.
status_t KillTree(const std::shared_ptr<Process>& root);

}

#endif
