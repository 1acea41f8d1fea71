/*
 * Builds the platform's lines and writes them through Warn.
 */
#include "linux/support/Warn.h"

#include <stdio.h>
#include <string.h>

#include "linux/support/HeldOutput.h"

namespace BPrivate {

void
Warn(const std::string& text)
{
	// The tie on std::cerr does not cover stdio's stderr, so held output is released here.
	WriteHeldOutput();
	fprintf(stderr, "platform: %s\n", text.c_str());
}


void
WarnErrno(const std::string& what, int error)
{
	Warn(what + ": " + strerror(error));
}


void
WarnErrno(const std::string& what, int error, const std::string& consequence)
{
	Warn(what + ": " + strerror(error) + "; " + consequence);
}

}
