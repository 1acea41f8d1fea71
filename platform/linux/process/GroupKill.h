// The kill of a tree through its root's control group (cgroup v2): where
// the group holds the tree alone, one write to its cgroup.kill ends every
// process in it at once, those that no look found among them.
#pragma once

#include <memory>
#include <vector>

#include "linux/process/GroupJudge.h"
#include "linux/process/Process.h"

namespace BPrivate {

// Judges the root's group (GroupJudge) against the members found, once
// they have stopped, and kills it whole when it may be. Then, and when the
// write fails, the processes it listed that are proven children of running
// members, found by no look, are added to `children`; otherwise nothing is
// killed and `children` is left as it is.
GroupVerdict KillGroup(const Process& root,
	const std::vector<std::shared_ptr<Process>>& members,
	std::vector<std::shared_ptr<Process>>& children);

}
