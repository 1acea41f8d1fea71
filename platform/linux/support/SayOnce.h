// Problems that are said once, not each time they are met again: a
// platform line on standard error the first time the process says it.
#pragma once

#include <string>

namespace BPrivate {

void SayOnce(const std::string& line);

}
