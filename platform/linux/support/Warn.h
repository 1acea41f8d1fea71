// How the platform says something on standard error: one line,
// "platform: TEXT", after what the application wrote to standard output
// before it.
#pragma once

#include <string>

namespace BPrivate {

void Warn(const std::string& text);
// "platform: WHAT: the error's text".
void WarnErrno(const std::string& what, int error);
// "platform: WHAT: the error's text; CONSEQUENCE".
void WarnErrno(const std::string& what, int error,
	const std::string& consequence);

}
