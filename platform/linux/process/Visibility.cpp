/*
 * Supplies the calling process's effective user to the header's checks, asked anew at each call,
 * so a change of user counts at once.
 */
#include "linux/process/Visibility.h"

#include <unistd.h>

namespace BPrivate {

bool
IsVisibleUser(uid_t uid, const std::vector<uid_t>& named)
{
	return IsVisibleUser(uid, geteuid(), named);
}


bool
IsVisibleProcess(const UserIds& ids, const std::vector<uid_t>& named)
{
	return IsVisibleProcess(ids, geteuid(), named);
}


std::optional<uid_t>
SoleUser(const UserIds& ids)
{
	if (ids.uid != ids.effectiveUid || ids.uid != ids.savedUid)
		return std::nullopt;
	return ids.uid;
}

}
