#include "linux/process/Visibility.h"

#include <unistd.h>

namespace BPrivate {

bool
IsVisibleUser(uid_t uid)
{
	return uid == geteuid() || uid == 0;
}


bool
IsVisibleProcess(const ProcessIds& ids)
{
	return IsVisibleUser(ids.uid) && IsVisibleUser(ids.effectiveUid);
}

}
