// The kill of a process tree: every member stopped first, so that none can
// fork meanwhile, then all killed at once through their control group, or
// one by one through their descriptors.
#pragma once

#include <OS.h>

#include <memory>
#include <vector>

#include "linux/process/GroupJudge.h"
#include "linux/process/TreeMembers.h"

namespace BPrivate {

class TreeKill {
public:
	explicit TreeKill(const std::shared_ptr<Process>& root,
		TreeMembers::Source source = TreeMembers::Best());

	// One look at the children of every member that runs, wherever it has
	// gone since it was found: each new member is stopped (SIGSTOP) before
	// its children are looked at, so that once it has stopped it makes no
	// more. True while the look found a member, or a member that runs had
	// not stopped yet when it began: another look may find more.
	bool Look();
	// Kills the root's control group whole where it holds the tree alone
	// (KillGroup), and otherwise every member found (SIGKILL), the root
	// first; then waits a while for all of them to end and says on
	// standard error those that still run. What the root's kill returns,
	// or B_OK when the root had ended by itself or its group was killed.
	status_t Kill();

	const std::vector<std::shared_ptr<Process>>& Members() const
		{ return fTree.Members(); }
	// How the root's group was judged at the kill.
	GroupVerdict Group() const { return fGroup; }

private:
	std::shared_ptr<Process> fRoot;
	TreeMembers fTree;
	GroupVerdict fGroup;
};

// Ends the root and all of its descendants: looks until a look finds no
// new member and all have stopped, for a bounded number of looks (a member
// whose tracer takes its stops back may fork faster than a look ends), then
// kills all those found.
status_t KillTree(const std::shared_ptr<Process>& root);

}
