// What the next system log entry is about: the platform's log takes it as
// it writes the entry.
#ifndef _LINUX_LOG_EVENTS_H
#define _LINUX_LOG_EVENTS_H

#include "linux/telemetry/Figures.h"

namespace BPrivate {

// The event told since the last entry, and none from then on.
LogEvent TakeLogEvent();

}

#endif
