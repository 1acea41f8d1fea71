#include "linux/support/SayOnce.h"

#include <mutex>
#include <set>

#include "linux/support/Warn.h"

namespace BPrivate {

void
SayOnce(const std::string& text)
{
	// Never destroyed: the platform thread may still say something while
	// the process exits.
	static std::mutex& lock = *new std::mutex;
	static std::set<std::string>& said = *new std::set<std::string>;
	std::lock_guard<std::mutex> guard(lock);
	if (!said.insert(text).second)
		return;
	Warn(text);
}

}
