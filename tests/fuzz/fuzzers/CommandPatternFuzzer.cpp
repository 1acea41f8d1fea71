// Any text as a pattern of the signature table, up to its first line feed
// (a table's line ends there), and the rest as a /proc/PID/cmdline: a
// pattern refused says why, and one taken is matched against the command
// line, which it sees up to 4096 bytes. Matching must end quickly whatever
// the two hold: libFuzzer's -timeout fails a unit that takes long. On a
// short line, where the C library's matcher is quick too, it must say
// what that one says, but for lines that hold a line feed: there the C
// library lets an anchor inside a pattern match beside it ("a$.b" matches
// "a\nb"), where POSIX has it match only at the ends.
#include <regex.h>
#include <stdint.h>
#include <stdlib.h>
#include <string>

#include "linux/table/CommandPattern.h"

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
	if (pattern == nullptr || end == std::string::npos)
		return 0;
	std::string commandLine = JoinArguments(text.substr(end + 1));
	bool matched = pattern->Matches(commandLine);
	if (commandLine.size() > 128
		|| commandLine.find('\n') != std::string::npos)
		return 0;
	regex_t expression;
	if (regcomp(&expression, text.substr(0, end).c_str(),
			REG_EXTENDED | REG_NOSUB) != 0)
		abort();
	bool library = regexec(&expression, commandLine.c_str(), 0, nullptr, 0)
		== 0;
	regfree(&expression);
	if (matched != library)
		abort();
	return 0;
}
