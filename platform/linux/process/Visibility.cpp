#include "linux/process/Visibility.h"

#include <unistd.h>

namespace BPrivate {

bool
IsVisibleUser(uid_t uid, const std::vector<uid_t>& named)
{
	return IsVisibleUser(uid, geteuid(), named);
}


bool
IsVisibleProcess(const ProcessIds& ids, const std::vector<uid_t>& named)
{
	return IsVisibleProcess(ids, geteuid(), named);
}


std::optional<uid_t>
SoleUser(const ProcessIds& ids)
{
	if (ids.uid != ids.effectiveUid || ids.uid != ids.savedUid)
		return std::nullopt;
	return ids.uid;
}

}
