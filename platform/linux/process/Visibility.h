// Which processes an application here can see as applications: those of
// its own user and of root, and, for a program of the signature table, of
// the users its line names. Another user's processes, ports and files are
// never taken for an application, whatever their names say.
#pragma once

#include <algorithm>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "linux/process/Proc.h"

namespace BPrivate {

// Whether the user is `self`, root, or one of `named`: what a process of
// `self` may take for an application.
inline bool
IsVisibleUser(uid_t uid, uid_t self, const std::vector<uid_t>& named)
{
	return uid == self || uid == 0
		|| std::find(named.begin(), named.end(), uid) != named.end();
}

// Whether the process's real and effective users are both visible to
// `self`: a set-user-id program that another user started is that user's
// too.
inline bool
IsVisibleProcess(const UserIds& ids, uid_t self,
	const std::vector<uid_t>& named)
{
	return IsVisibleUser(ids.uid, self, named)
		&& IsVisibleUser(ids.effectiveUid, self, named);
}

// The same, to this process's user.
bool IsVisibleUser(uid_t uid, const std::vector<uid_t>& named = {});
bool IsVisibleProcess(const UserIds& ids,
	const std::vector<uid_t>& named = {});
// The one user that all of the process's user ids (real, effective and
// saved) are; none when they differ: such a process acts for more than one
// user, as one of root's that has taken on another user's rights for a
// while and may take root's back, which that user may not even signal.
std::optional<uid_t> SoleUser(const UserIds& ids);

}
