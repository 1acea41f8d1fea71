// Problems that are said once, not each time they are met again: a line
// on standard error the first time the process says it.
#ifndef _LINUX_SAY_ONCE_H
#define _LINUX_SAY_ONCE_H

#include <string>

namespace BPrivate {

void SayOnce(const std::string& line);

}

#endif
