/*
 * Ends the process through exit(), after one line on standard error, so that atexit handlers still
 * run.
 */
#include "linux/support/Fatal.h"
#include "linux/support/Warn.h"

#include <stdlib.h>
#include <string.h>

namespace BPrivate {

void
CannotStart(int status, const std::string& problem)
{
	Warn(problem + "; the application cannot start");
	exit(status);
}


void
CannotStart(int status, const std::string& what, int error)
{
	CannotStart(status, what + ": " + strerror(error));
}

}
