// Standard output for the C++ streams, so that a report goes out in one
// write. The program writes a report of a team in two pieces, each ended
// with std::endl: its first three lines, then its RAM line after the walk
// of the areas. The piece that ends with the "Area count:" line is held
// until the next flush and goes out with it; anything else goes out at
// each flush, as before. What is held also goes out when the handler
// returns, when anything is written to std::cerr (tied to it), when the
// platform says something on standard error on the way or its thread
// wakes to serve an event (whose handler may say something there), and at
// exit.
#ifndef _LINUX_HELD_OUTPUT_H
#define _LINUX_HELD_OUTPUT_H

namespace BPrivate {

// Puts itself under std::cout, once; a process that cannot arrange the
// write at exit says so and ends.
void HoldReportOutput();
// Writes what is held now; nothing when nothing is.
void WriteHeldOutput();
// Writes the held lines of a report alone, not the start of a line written
// after them: for another thread, which may come while the application is
// in the middle of one.
void WriteHeldReport();

}

#endif
