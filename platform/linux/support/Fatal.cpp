/*
 * Reports on standard error why the application cannot start, then ends it.
 */
#include "linux/support/Fatal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace BPrivate {

void
CannotStart(int status, const std::string& problem)
{
	fprintf(stderr, "platform: %s; the application cannot start\n",
		problem.c_str());
	// Runs atexit handlers, so output held by HoldReportOutput is still written.
	exit(status);
}


void
CannotStart(int status, const std::string& what, int error)
{
	CannotStart(status, what + ": " + strerror(error));
}

}
