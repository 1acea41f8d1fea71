// Any text as a pattern of the signature table, up to its first line feed
// (a table's line ends there), and the rest as a /proc/PID/cmdline: a
// pattern refused says why, and one taken is matched against the command
// line, which it sees up to 4096 bytes. Matching must end quickly whatever
// the two hold: libFuzzer's -timeout fails a unit that takes long.
#include <stdint.h>
#include <stdlib.h>
#include <string>

#include "linux/CommandPattern.h"

using namespace BPrivate;

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string text(reinterpret_cast<const char*>(data), size);
	size_t end = text.find('\n');
	std::string problem;
	std::shared_ptr<const CommandPattern> pattern = CommandPattern::Compile(
		text.substr(0, end), problem);
	if ((pattern == nullptr) == problem.empty())
		abort();
	if (pattern != nullptr && end != std::string::npos)
		pattern->Matches(JoinArguments(text.substr(end + 1)));
	return 0;
}
