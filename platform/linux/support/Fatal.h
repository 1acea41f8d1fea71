// How the platform ends an application that cannot work: one line on
// standard error that says what failed and why, and an exit status from
// sysexits.h that says what kind of failure it was:
//   EX_OSERR     the system refused what the platform needs (descriptors,
//                threads, signals, timers, the event loop);
//   EX_CANTCREAT the application's message port cannot be made, nor the
//                boot volume that is named be written, nor an instance
//                whose name is no plain one have places of its own, nor
//                the claim of a single-launch application be had (another
//                user's file sits at its name, or another program holds
//                it);
//   EX_CONFIG    the port folder is not safe to share, or there is none.
#pragma once

#include <string>
#include <sysexits.h>

namespace BPrivate {

// "platform: PROBLEM; the application cannot start".
[[noreturn]] void CannotStart(int status, const std::string& problem);
// "platform: WHAT: the error's text; the application cannot start".
[[noreturn]] void CannotStart(int status, const std::string& what, int error);

}
