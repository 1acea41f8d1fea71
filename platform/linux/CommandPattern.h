// A pattern that a process's whole command line must match: a POSIX
// extended regular expression, tried against the arguments joined by
// single spaces, as pgrep -f sees them.
#ifndef _LINUX_COMMAND_PATTERN_H
#define _LINUX_COMMAND_PATTERN_H

#include <memory>
#include <regex.h>
#include <string>

namespace BPrivate {

class CommandPattern {
public:
	// Null, with the reason in `problem`, when the text is empty, no
	// extended regular expression, one that repeats a repetition ("a+*",
	// left undefined by POSIX), or one too big to compile quickly once
	// compiled: repetitions are spelled out, a '+' doubling what it
	// repeats, a count ({n}, {n,m}) copying it that many times, and a
	// pattern may come to 500 atoms and branches that way.
	static std::shared_ptr<const CommandPattern> Compile(
		const std::string& text, std::string& problem);
	~CommandPattern();

	bool Matches(const std::string& commandLine) const;

private:
	CommandPattern() = default;
	CommandPattern(const CommandPattern&) = delete;
	CommandPattern& operator=(const CommandPattern&) = delete;

	regex_t fExpression;
	bool fCompiled = false;  // only then is there anything to free
};

// The command line that a /proc/PID/cmdline file holds: its arguments
// joined by single spaces.
std::string JoinArguments(const std::string& cmdline);

}

#endif
