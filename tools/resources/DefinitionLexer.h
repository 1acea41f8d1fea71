// The tokens of a resource definition: identifiers, numbers (decimal or
// 0x hexadecimal), "strings" and 'type' literals with C escapes,
// punctuation; // comments run to the end of the line.
#pragma once

#include <SupportDefs.h>

#include <string>

namespace BPrivate {

struct Token {
	enum Kind {
		kEnd,
		kIdentifier,
		kNumber,
		kString,
		kCharacters,
		kPunctuation
	};

	Kind kind = kEnd;
	// The identifier, the punctuation character, or the bytes of a string
	// or character literal with its escapes resolved.
	std::string text;
	uint32 number = 0;
	int line = 1;
};

class DefinitionLexer {
public:
	DefinitionLexer(const std::string& text);

	// The next token; on a fault, B_BAD_VALUE with error saying what is
	// wrong and token.line where.
	status_t Next(Token& token, std::string& error);

private:
	void SkipSpaceAndComments();
	status_t ReadNumber(Token& token, std::string& error);
	status_t ReadQuoted(char quote, Token& token, std::string& error);
	status_t ReadEscape(std::string& bytes, std::string& error);

	const std::string& fText;
	size_t fPosition;
	int fLine;
};

// A token as a message names it: the identifier `name`, the string
// "text" and so on.
std::string Describe(const Token& token);

}
