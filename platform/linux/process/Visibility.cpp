#include "linux/process/Visibility.h"

#include <algorithm>
#include <unistd.h>

namespace BPrivate {

bool
IsVisibleUser(uid_t uid, const std::vector<uid_t>& named)
{
	return uid == geteuid() || uid == 0
		|| std::find(named.begin(), named.end(), uid) != named.end();
}


bool
IsVisibleProcess(const ProcessIds& ids, const std::vector<uid_t>& named)
{
	return IsVisibleUser(ids.uid, named)
		&& IsVisibleUser(ids.effectiveUid, named);
}


std::optional<uid_t>
SoleUser(const ProcessIds& ids)
{
	if (ids.uid != ids.effectiveUid || ids.uid != ids.savedUid)
		return std::nullopt;
	return ids.uid;
}

}
