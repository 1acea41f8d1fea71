// Every process's parent as its /proc/PID/stat says, for a kernel that lists
// no children of its own (CONFIG_PROC_CHILDREN off): hints by pid, which
// the tree checks through the descriptors of those it takes.
#pragma once

#include <dirent.h>
#include <functional>
#include <sys/types.h>
#include <vector>

namespace BPrivate {

class ParentScan {
public:
	// Reads the parents anew. A parent changes only when it ends (its
	// children go to a reaper), so the stat line of a process listed before
	// is read again only when its parent's entry has gone or is another
	// process's, or wasMember says its parent was a member of the look
	// before: one that has ended may linger unreaped, its entry there,
	// while its children have gone to a reaper in the tree. The others cost
	// a directory entry.
	void Read(const std::function<bool(pid_t)>& wasMember);
	// The pids whose parent was `parent` at the last Read, in order.
	void ChildrenOf(pid_t parent, std::vector<pid_t>& children) const;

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

	static const Listed* Lookup(const std::vector<Listed>& listed, pid_t pid);
	// Lists the processes of /proc, in order.
	void ListProcesses(DIR* proc);
	// Gives a process the parent of the read before, when that one is
	// still sure.
	bool KeepParent(Listed& process,
		const std::function<bool(pid_t)>& wasMember) const;
	// Reads the parent from the process's stat line.
	bool ReadParent(int proc, Listed& process) const;

	// Every process's parent, ordered by parent.
	std::vector<Link> fLinks;
	// The processes of the last read and the one before, ordered by pid.
	std::vector<Listed> fListed;
	std::vector<Listed> fListedBefore;
};

}
