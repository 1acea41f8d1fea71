// Standard output for the C++ streams, so that what a handler writes goes
// out in one write. While the main thread handles a message, a flush of
// std::cout holds the text; it goes out when the handler returns, before
// the platform waits (snooze, system), before anything on standard error
// (std::cerr is tied to it; the platform's own messages let it go first),
// when the platform thread wakes to serve an event (whose handler may say
// something there), when more is held than a buffer would take, and at
// exit. Outside a handler each flush writes at once.
#pragma once

namespace BPrivate {

// Puts itself under std::cout, once; a process that cannot arrange the
// write at exit says so and ends.
void HoldReportOutput();
// From now on, flushes hold the text: a handler has started.
void HoldFlushes();
// Writes what is held, and flushes write at once again: the handler has
// returned.
void EndHeldFlushes();
// Writes what is held now; nothing when nothing is.
void WriteHeldOutput();
// Writes what the handler has flushed so far, not the start of a line
// written after it: for another thread, which may come while the handler
// is in the middle of a line.
void WriteFlushedOutput();

}
