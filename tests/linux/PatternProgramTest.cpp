// The signature table's own matcher reads a pattern as the C library does:
// every pattern here, against every line, matches exactly when regexec
// says it does.
#include <gtest/gtest.h>

#include <regex.h>
#include <string>
#include <vector>

#include "linux/table/PatternProgram.h"

using namespace BPrivate;

namespace {

// Gives the C library's answer by a search, so a match anywhere in the text counts unless the
// pattern anchors it. Any result of regexec but 0 is taken as no match.
bool
LibraryMatches(const std::string& pattern, const std::string& text)
{
	regex_t expression;
	// Without REG_NEWLINE a line feed is an ordinary character: "^.$" matches "\n", and "a$" does
	// not match "a\nb".
	EXPECT_EQ(regcomp(&expression, pattern.c_str(), REG_EXTENDED | REG_NOSUB),
		0) << pattern;
	bool matched = regexec(&expression, text.c_str(), 0, nullptr, 0) == 0;
	regfree(&expression);
	return matched;
}


TEST(PatternProgram, MatchesWhereTheCLibraryDoes)
{
	const std::vector<std::string> patterns = {
		"a", "^a", "a$", "^a$", "^$", "abc", "a|b", "ab|cd", "(ab|cd)+e",
		"a*", "^a*$", "a+b", "^a?b$", "a{2}", "^a{2}$", "^a{2,}$",
		"^a{1,3}$", "^(ab){0,2}$", "(a|aa)*x", "^(a|)b$", "()a", "a||b",
		"^.$", "^...$", "[abc]", "^[^abc]+$", "[a-c]x", "^[]a]$",
		"^[^]a]$", "[a-]", "^[[:digit:]]+$", "[[:alpha:]][[:space:]]",
		"^[[:upper:][:digit:]]*$", "[[.a.]]b", "[[=b=]]c", "\\.x",
		"\\(a\\)", "a\\|b", "\\*", "^\\^", "\\$$", "a)", "x^a", "a$b",
		"^(^a)", "(a$)$", "^/usr/bin/python3 .*leaky\\.py 18080$",
		"(.*a.{3}.*x)", "[\\d]", "^[\\]]$", "\xe9t\xe9", "^[\x80-\xff]+$",
		"(a*)*b", "(a|b)*c(a|b){2}$",
	};
	// The literal "\x80" "a" is in two parts because a hex escape takes every hex digit that
	// follows it, and would take the a as well.
	const std::vector<std::string> texts = {
		"", "a", "b", "aa", "aaa", "aaaa", "ab", "abc", "abcde", "cde",
		"cdabe", "x", "ax", "aax", "aaax", "bx", "]", "a]", "-", "a-",
		"123", "12a", "a b", "A1B2", "ab", "bc", ".x", "(a)", "a|b", "*",
		"^", "$", "a)", "a$b", "/usr/bin/python3 /srv/leaky/leaky.py 18080",
		"/usr/bin/python3 leaky.py 180800", "zzazzzzx", "zzazx", "\\",
		"d", "\xe9t\xe9", "\x80\xff", "\x80" "a", "ccaa", "abcab", "\n",
		"a\nb",
	};
	for (const std::string& pattern : patterns) {
		PatternProgram program;
		std::string problem;
		ASSERT_TRUE(program.Compile(pattern, problem)) << pattern << ": "
			<< problem;
		for (const std::string& text : texts) {
			EXPECT_EQ(program.Matches(text), LibraryMatches(pattern, text))
				<< pattern << " against \"" << text << "\"";
		}
	}
}


// Where the C library takes seconds and hundreds of megabytes, the answer
// is the same.
TEST(PatternProgram, AnswersPatternsThatSwampTheCLibrary)
{
	std::string text;
	// 7i + i/3 is odd just when i leaves 1 over after division by 3, so the text is "aba"
	// repeated, with one more "a" at its end and no x.
	for (int i = 0; i < 4096; i++)
		text += "ab"[(i * 7 + i / 3) % 2];
	struct Row {
		const char* pattern;
		bool matched;
	};
	// Two of the patterns need an x, which the text lacks. The last needs an a with a b 201 places
	// after it; 201 is a multiple of 3, so the same letter stands at both places and it cannot
	// match.
	const Row rows[] = {
		{".*a.{100}.*x", false},
		{"[ab]*a[ab]{100}[ab]*$", true},
		{"(a|aa)*x", false},
		{"(a|b)*a(a|b){200}b", false},
	};
	for (const Row& row : rows) {
		PatternProgram program;
		std::string problem;
		ASSERT_TRUE(program.Compile(row.pattern, problem)) << row.pattern;
		EXPECT_EQ(program.Matches(text), row.matched) << row.pattern;
	}
}

}
