// A watchdog goes on when the reader of its standard output goes away:
// writes there fail (EPIPE) instead of ending the process, and the loss is
// said once. Only a pipe or a socket can lose its reader; anything else
// is not watched.
#pragma once

namespace BPrivate {

struct Services;

// Ignores SIGPIPE and, where standard output is a pipe or a socket, has the
// platform thread say its reader's end. A process that cannot do either
// says so and ends.
void WatchStandardOutput(Services& services);

}
