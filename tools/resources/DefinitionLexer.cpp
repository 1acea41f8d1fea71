/*
 * Splits a definition's text into tokens, one for each call of Next. Next skips blanks and
 * comments, then lets the first character decide what to read, and fPosition moves past the
 * characters taken. The line count changes only while blanks are skipped, since no token may span
 * lines. After an error fPosition may stand inside the faulty token, so reading is not meant to go
 * on from there.
 */
#include "DefinitionLexer.h"

#include <ctype.h>

namespace BPrivate {

namespace {

bool
IsIdentifierStart(char c)
{
	// The cast is needed because isalpha is undefined for negative values other than EOF.
	return isalpha(static_cast<unsigned char>(c)) || c == '_';
}


bool
IsIdentifierPart(char c)
{
	return IsIdentifierStart(c) || isdigit(static_cast<unsigned char>(c));
}


// Letters get their hexadecimal value first and the base is applied last: 'a' is 10 in base 16 but
// -1 in base 10 or 8.
int
DigitValue(char c, int base)
{
	int value;
	if (c >= '0' && c <= '9')
		value = c - '0';
	else if (c >= 'a' && c <= 'f')
		value = c - 'a' + 10;
	else if (c >= 'A' && c <= 'F')
		value = c - 'A' + 10;
	else
		return -1;
	return value < base ? value : -1;
}

}


DefinitionLexer::DefinitionLexer(const std::string& text)
	:
	fText(text),
	fPosition(0),
	fLine(1)
{
}


status_t
DefinitionLexer::Next(Token& token, std::string& error)
{
	SkipSpaceAndComments();
	token = Token();
	// Set before anything can fail, so that an error has its line.
	token.line = fLine;
	// The fresh token is already kEnd, and further calls give the same result.
	if (fPosition >= fText.size())
		return B_OK;

	char c = fText[fPosition];
	if (IsIdentifierStart(c)) {
		size_t start = fPosition;
		while (fPosition < fText.size() && IsIdentifierPart(fText[fPosition]))
			fPosition++;
		token.kind = Token::kIdentifier;
		token.text = fText.substr(start, fPosition - start);
		return B_OK;
	}
	if (isdigit(static_cast<unsigned char>(c)))
		return ReadNumber(token, error);
	if (c == '"' || c == '\'')
		return ReadQuoted(c, token, error);
	if (std::string("(),;{}=|-").find(c) != std::string::npos) {
		fPosition++;
		token.kind = Token::kPunctuation;
		token.text = std::string(1, c);
		return B_OK;
	}
	error = std::string("unexpected character '") + c + "'";
	return B_BAD_VALUE;
}


void
DefinitionLexer::SkipSpaceAndComments()
{
	while (fPosition < fText.size()) {
		char c = fText[fPosition];
		if (c == '\n') {
			fLine++;
			fPosition++;
		} else if (isspace(static_cast<unsigned char>(c))) {
			fPosition++;
		} else if (fText.compare(fPosition, 2, "//") == 0) {
			// Stops at the newline, which the outer loop then counts.
			while (fPosition < fText.size() && fText[fPosition] != '\n')
				fPosition++;
		} else {
			return;
		}
	}
}


status_t
DefinitionLexer::ReadNumber(Token& token, std::string& error)
{
	int base = 10;
	if (fText.compare(fPosition, 2, "0x") == 0
		|| fText.compare(fPosition, 2, "0X") == 0) {
		base = 16;
		fPosition += 2;
	}
	size_t start = fPosition;
	uint64 value = 0;
	// Takes letters as well, so 12ab is a bad digit and not the number 12 followed by an
	// identifier.
	while (fPosition < fText.size() && IsIdentifierPart(fText[fPosition])) {
		int digit = DigitValue(fText[fPosition], base);
		if (digit < 0) {
			error = "bad digit '" + std::string(1, fText[fPosition])
				+ "' in a number";
			return B_BAD_VALUE;
		}
		value = value * static_cast<unsigned>(base)
			+ static_cast<unsigned>(digit);
		// Checked after each digit, so the value is below 2^32 before it is multiplied and cannot
		// overflow 64 bits.
		if (value > UINT32_MAX) {
			error = "number too large for 32 bits";
			return B_BAD_VALUE;
		}
		fPosition++;
	}
	// Only a bare 0x gets here, as Next calls this on a digit.
	if (fPosition == start) {
		error = "a hexadecimal number needs digits after 0x";
		return B_BAD_VALUE;
	}
	token.kind = Token::kNumber;
	token.number = static_cast<uint32>(value);
	return B_OK;
}


status_t
DefinitionLexer::ReadQuoted(char quote, Token& token, std::string& error)
{
	fPosition++;
	std::string bytes;
	while (true) {
		if (fPosition >= fText.size() || fText[fPosition] == '\n') {
			error = quote == '"' ? "string not closed on its line"
				: "type not closed on its line";
			return B_BAD_VALUE;
		}
		char c = fText[fPosition];
		if (c == quote) {
			fPosition++;
			break;
		}
		if (c == '\\') {
			status_t status = ReadEscape(bytes, error);
			if (status != B_OK)
				return status;
			// ReadEscape has already moved past the escape.
			continue;
		}
		bytes += c;
		fPosition++;
	}
	token.kind = quote == '"' ? Token::kString : Token::kCharacters;
	token.text = bytes;
	return B_OK;
}


status_t
DefinitionLexer::ReadEscape(std::string& bytes, std::string& error)
{
	fPosition++;
	if (fPosition >= fText.size() || fText[fPosition] == '\n') {
		error = "escape at the end of the line";
		return B_BAD_VALUE;
	}
	char c = fText[fPosition++];
	switch (c) {
		case 'a': bytes += '\a'; return B_OK;
		case 'b': bytes += '\b'; return B_OK;
		case 'f': bytes += '\f'; return B_OK;
		case 'n': bytes += '\n'; return B_OK;
		case 'r': bytes += '\r'; return B_OK;
		case 't': bytes += '\t'; return B_OK;
		case 'v': bytes += '\v'; return B_OK;
		case '\\': case '\'': case '"': case '?':
			bytes += c;
			return B_OK;
	}

	// Up to three octal digits, or \x and any number of hexadecimal ones.
	int base = c == 'x' ? 16 : 8;
	// The character taken is itself the first octal digit, so it is read again: \101 gives 65.
	if (base == 8)
		fPosition--;
	// Hexadecimal digits have no count limit, just the value limit below: \x0041 is 0x41.
	size_t limit = base == 8 ? 3 : std::string::npos;
	uint32 value = 0;
	size_t digits = 0;
	while (digits < limit && fPosition < fText.size()) {
		int digit = DigitValue(fText[fPosition], base);
		if (digit < 0)
			break;
		value = value * static_cast<unsigned>(base)
			+ static_cast<unsigned>(digit);
		// \377 is 255 and passes; \400 reaches 256 and fails.
		if (value > 0xff) {
			error = "escape beyond one byte";
			return B_BAD_VALUE;
		}
		digits++;
		fPosition++;
	}
	// Either \x without a digit, or a character that is neither a known escape nor an octal digit,
	// such as \q.
	if (digits == 0) {
		error = base == 16 ? "\\x needs hexadecimal digits"
			: std::string("unknown escape \\") + c;
		return B_BAD_VALUE;
	}
	bytes += static_cast<char>(value);
	return B_OK;
}


std::string
Describe(const Token& token)
{
	switch (token.kind) {
		case Token::kEnd:
			return "the end of the file";
		case Token::kIdentifier:
			return "`" + token.text + "`";
		case Token::kNumber:
			return "the number " + std::to_string(token.number);
		case Token::kString:
			return "a string";
		case Token::kCharacters:
			return "'" + token.text + "'";
		case Token::kPunctuation:
			return "'" + token.text + "'";
	}
	return std::string();
}

}
