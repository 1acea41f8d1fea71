// A pattern that a process's command line must match: a POSIX extended
// regular expression, tried against the arguments joined by single spaces,
// as pgrep -f sees them, up to kMatchedLength bytes.
#pragma once

#include <memory>
#include <stddef.h>
#include <string>

#include "linux/table/PatternProgram.h"

namespace BPrivate {

// How much of a command line a pattern is matched against: its first bytes,
// as if it ended there, so that a command line of megabytes costs a match
// no more than a short one.
const size_t kMatchedLength = 4096;

class CommandPattern {
public:
	// Null, with the reason in `problem`, when the text is empty, no
	// POSIX extended regular expression, one that repeats a repetition
	// ("a+*", left undefined by POSIX), one that uses what the C library
	// adds to them (back-references such as \1, a backslash before an
	// ordinary character such as \w, an interval without its lower bound,
	// {,n}), or one too big to compile quickly once compiled: repetitions
	// are spelled out, a '+' doubling what it repeats, a count ({n},
	// {n,m}) copying it that many times, and a pattern may come to 500
	// atoms and branches that way.
	static std::shared_ptr<const CommandPattern> Compile(
		const std::string& text, std::string& problem);

	// Tries the first kMatchedLength bytes of the command line.
	bool Matches(const std::string& commandLine) const;
	// The pattern as it was written.
	const std::string& Text() const { return fText; }

private:
	CommandPattern() = default;
	CommandPattern(const CommandPattern&) = delete;
	CommandPattern& operator=(const CommandPattern&) = delete;

	std::string fText;
	PatternProgram fProgram;
};

// The command line that a /proc/PID/cmdline file holds: its arguments
// joined by single spaces.
std::string JoinArguments(const std::string& cmdline);

}
