#include "linux/support/SayOnce.h"

#include <mutex>
#include <set>
#include <stdio.h>

#include "linux/support/HeldOutput.h"

namespace BPrivate {

void
SayOnce(const std::string& line)
{
	// Never destroyed: the platform thread may still say something while
	// the process exits.
	static std::mutex& lock = *new std::mutex;
	static std::set<std::string>& said = *new std::set<std::string>;
	std::lock_guard<std::mutex> guard(lock);
	if (!said.insert(line).second)
		return;
	// After what was written to standard output before it.
	WriteHeldOutput();
	fprintf(stderr, "%s\n", line.c_str());
}

}
