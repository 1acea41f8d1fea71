#include "linux/table/CommandPattern.h"

#include <algorithm>
#include <ctype.h>
#include <regex.h>
#include <stdint.h>
#include <string_view>

namespace BPrivate {

namespace {

// The C library spells repetitions out when it compiles: a repeated
// expression is copied once per count ({n,m}), twice for a '+', nested ones
// multiplied, so that a short pattern could take all memory, and it walks
// what it compiled recursively, so a big one takes the stack. Its time
// grows faster than the copies: the worst patterns of this size tried
// compile in 2 ms, where ones of 4096 copies took seconds.
const uint64_t kMaxSize = 500;

// How deep parentheses may nest: far more than a command line needs, and
// few enough that the calls for each level fit on any stack.
const int kMaxDepth = 100;


uint64_t
Add(uint64_t a, uint64_t b)
{
	return std::min(a + b, kMaxSize + 1);
}


uint64_t
Multiply(uint64_t a, uint64_t b)
{
	return b != 0 && a > (kMaxSize + 1) / b ? kMaxSize + 1
		: std::min(a * b, kMaxSize + 1);
}


// Reads a count at `i`; false when there is none.
bool
ReadCount(const std::string& text, size_t& i, uint64_t& count)
{
	if (i >= text.size() || !isdigit((unsigned char)text[i]))
		return false;
	count = 0;
	for (; i < text.size() && isdigit((unsigned char)text[i]); i++)
		count = std::min(count * 10 + static_cast<uint64_t>(text[i] - '0'),
			kMaxSize + 1);
	return true;
}


// What a backslash may precede outside a bracket expression; before any
// other character POSIX leaves it undefined, and the C library reads some
// as its own operators (\w, \b, \<, \`) and \1 to \9 as back-references,
// which make matching take time about the cube of the command line's length.
const std::string_view kEscapable = "^.[$()|*+?{\\";


// The size of the pattern once compiled, in copies of its atoms, roughly
// and up to just past the limit, and the first construct it holds that
// POSIX extended regular expressions lack: a parse that keeps to these and
// leaves judging the rest of the pattern to regcomp.
class PatternCheck {
public:
	explicit PatternCheck(const std::string& text) : fText(text), fNext(0) {}

	// Why the pattern is no POSIX extended regular expression; empty when
	// nothing found says so.
	const std::string& Problem() const { return fProblem; }

	uint64_t Measure()
	{
		uint64_t size = 0;
		while (fNext < fText.size()) {
			size = Add(size, Alternation());
			// An unmatched ')'.
			fNext++;
		}
		return size;
	}

private:
	// Each branch counts, an empty one too.
	uint64_t Alternation()
	{
		uint64_t size = Sequence();
		while (fNext < fText.size() && fText[fNext] == '|') {
			fNext++;
			size = Add(size, Sequence());
		}
		return size;
	}

	uint64_t Sequence()
	{
		uint64_t size = 1;
		while (fNext < fText.size() && fText[fNext] != '|'
			&& fText[fNext] != ')')
			size = Add(size, Repeated(Atom()));
		return size;
	}

	uint64_t Atom()
	{
		char c = fText[fNext++];
		// A backslash at the end is left to regcomp, which refuses it.
		if (c == '\\' && fNext < fText.size())
			Escaped(fText[fNext++]);
		else if (c == '[')
			SkipBracket();
		else if (c == '(') {
			// Each level is a call here, in regcomp and in the matcher.
			if (++fDepth > kMaxDepth) {
				Refuse("parentheses nested more than "
					+ std::to_string(kMaxDepth) + " deep");
				fNext = fText.size();
			}
			uint64_t size = Alternation();
			fDepth--;
			if (fNext < fText.size())
				fNext++;
			return Add(size, 1);
		}
		return 1;
	}

	void Escaped(char c)
	{
		if (c >= '1' && c <= '9') {
			Refuse("a back-reference (\\1 to \\9), which extended "
				"regular expressions lack");
		} else if (kEscapable.find(c) == std::string_view::npos) {
			Refuse("a backslash before an ordinary character (such as \\w "
				"or \\b; only one of " + std::string(kEscapable)
				+ " may follow it)");
		}
	}

	// After the '[': a ']' first is one of its characters, and "[:", "[."
	// and "[=" open classes that end in ":]" and so on.
	void SkipBracket()
	{
		if (fNext < fText.size() && fText[fNext] == '^')
			fNext++;
		if (fNext < fText.size() && fText[fNext] == ']')
			fNext++;
		while (fNext < fText.size() && fText[fNext] != ']') {
			char open = fNext + 1 < fText.size() ? fText[fNext + 1] : 0;
			if (fText[fNext] == '[' && (open == ':' || open == '.'
					|| open == '=')) {
				size_t end = fText.find(std::string(1, open) + "]", fNext + 2);
				fNext = end == std::string::npos ? fText.size() : end + 2;
			} else
				fNext++;
		}
		if (fNext < fText.size())
			fNext++;
	}

	// At a '{': how many times the interval that starts there copies what
	// it repeats, read past; false, with nothing read, when it is not one.
	bool Interval(uint64_t& copies)
	{
		uint64_t low, high;
		size_t after = fNext + 1;
		if (after < fText.size() && fText[after] == ',') {
			Refuse("an interval without its lower bound ({,n}; write "
				"{0,n})");
		}
		if (!ReadCount(fText, after, low))
			return false;
		high = low;
		if (after < fText.size() && fText[after] == ',') {
			after++;
			// Open-ended, it is copied once more than its least count.
			if (!ReadCount(fText, after, high))
				high = Add(low, 1);
		}
		fNext = after < fText.size() && fText[after] == '}' ? after + 1 : after;
		copies = std::max<uint64_t>(high, 1);
		return true;
	}

	uint64_t Repeated(uint64_t size)
	{
		int repetitions = 0;
		for (; fNext < fText.size(); repetitions++) {
			char c = fText[fNext];
			if (c == '*' || c == '?') {
				fNext++;
				continue;
			}
			if (c == '+') {
				fNext++;
				size = Multiply(size, 2);
				continue;
			}
			uint64_t copies;
			if (c != '{' || !Interval(copies))
				break;
			size = Multiply(size, copies);
		}
		// POSIX leaves a repetition repeated ("a+*", "a?{2}") undefined,
		// and the C library takes minutes to compile a short one.
		if (repetitions > 1) {
			Refuse("a repetition of a repetition (put the first in "
				"parentheses)");
		}
		return size;
	}

	// The first problem found is the one said.
	void Refuse(const std::string& problem)
	{
		if (fProblem.empty())
			fProblem = problem;
	}

	const std::string& fText;
	size_t fNext;
	int fDepth = 0;
	std::string fProblem;
};

}


std::shared_ptr<const CommandPattern>
CommandPattern::Compile(const std::string& text, std::string& problem)
{
	if (text.empty()) {
		problem = "an empty pattern";
		return nullptr;
	}
	// The C library would read it only up to there.
	if (text.find('\0') != std::string::npos) {
		problem = "a null byte";
		return nullptr;
	}
	PatternCheck check(text);
	if (check.Measure() > kMaxSize) {
		problem = "too big once its repetitions are spelled out";
		return nullptr;
	}
	if (!check.Problem().empty()) {
		problem = check.Problem();
		return nullptr;
	}
	// The C library judges the syntax, and says what is wrong with it;
	// the pattern is matched by a program of its own (PatternProgram.h).
	regex_t expression;
	int error = regcomp(&expression, text.c_str(), REG_EXTENDED | REG_NOSUB);
	if (error != 0) {
		char message[256];
		regerror(error, &expression, message, sizeof(message));
		problem = message;
		return nullptr;
	}
	regfree(&expression);
	std::shared_ptr<CommandPattern> pattern(new CommandPattern);
	if (!pattern->fProgram.Compile(text, problem))
		return nullptr;
	pattern->fText = text;
	return pattern;
}


bool
CommandPattern::Matches(const std::string& commandLine) const
{
	return fProgram.Matches(std::string_view(commandLine).substr(0,
		kMatchedLength));
}


std::string
JoinArguments(const std::string& cmdline)
{
	std::string joined = cmdline;
	if (!joined.empty() && joined.back() == '\0')
		joined.pop_back();
	for (char& c : joined) {
		if (c == '\0')
			c = ' ';
	}
	return joined;
}

}
