// A build linked statically has no journal: libsystemd comes as a shared
// library only. Its entries go to syslog.
#include "linux/telemetry/Journal.h"

namespace BPrivate {

bool
HasJournal()
{
	return false;
}


bool
SendToJournal(const std::vector<std::string>&)
{
	return false;
}

}
