// A pattern of the signature table compiled for matching in bounded time:
// the C library's matcher builds states as it meets them, without bound
// (".*a.{100}.*x" took 44 s and 500 MB on 4 KB), so patterns are run here
// as a set of positions stepped over the text together, each byte costing
// at most one step of each instruction: time linear in the text, memory
// fixed by the pattern. Only whether the pattern matches anywhere is told.
// Anchors match at the text's ends only, as POSIX has it (the C library
// also lets one inside a pattern match beside a line feed).
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace BPrivate {

class PatternProgram {
public:
	// Compiles a POSIX extended regular expression that the C library took
	// (it judges the syntax); false, with the reason in `problem`, for one
	// this does not read the same way.
	bool Compile(const std::string& text, std::string& problem);

	bool Matches(std::string_view text) const;

private:
	enum Operation {
		kByte,    // a byte of fSets[set], then on at `next`
		kSplit,   // on at both `next` and `other`
		kStart,   // only at the text's start
		kEnd,     // only at its end
		kMatch,
	};

	struct Instruction {
		Operation operation;
		int next;
		int other;
		int set;
	};

	friend class PatternParser;

	struct Threads;
	void AddThread(Threads& threads, std::vector<int>& list, int pc,
		size_t at, size_t size) const;

	std::vector<Instruction> fProgram;
	std::vector<std::bitset<256>> fSets;
	int fStart = 0;
};

}
