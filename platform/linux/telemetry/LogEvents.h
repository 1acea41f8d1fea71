// What the next system log entry is about: the platform's log takes it as
// it writes the entry.
#pragma once

#include "linux/telemetry/Figures.h"

namespace BPrivate {

// The event told since the last entry, and none from then on.
LogEvent TakeLogEvent();

}
