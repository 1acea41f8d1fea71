/*
 * Turns the text of a resource definition into ResourceDefinition records, and those into resource
 * data in a chosen byte order. The parser is recursive descent with one token of lookahead: Parse
 * loads the first token, and each parsing method starts on its own first token and, on success,
 * leaves fToken on the one after its last. A failure puts its message in fError and returns
 * B_BAD_VALUE, which is passed up until Parse copies the message out. Encoding uses no parser
 * state, so the same definitions can be encoded for either byte order.
 */
#include "Definition.h"

#include <string.h>

#include "DefinitionLexer.h"
#include "ResourceNames.h"
#include "linux/resources/ResourceFormat.h"

namespace BPrivate {

namespace {

// Spells the four bytes from the highest down, so 0x4D494D53 reads 'MIMS'.
std::string
TypeText(type_code type)
{
	std::string text = "'";
	for (int shift = 24; shift >= 0; shift -= 8)
		text += static_cast<char>(type >> shift);
	return text + "'";
}


class DefinitionParser {
public:
	// The lexer keeps a reference to the text, not a copy, so the text must outlive the parser.
	DefinitionParser(const std::string& text, const std::string& fileName)
		:
		fLexer(text),
		fFileName(fileName)
	{
	}

	status_t Parse(std::vector<ResourceDefinition>& definitions,
		std::string& error);

private:
	status_t Advance();
	status_t Fail(const std::string& what)
	{
		return FailAt(fToken.line, what);
	}
	status_t FailAt(int line, const std::string& what);
	status_t Expect(const char* punctuation);
	bool IsPunctuation(const char* punctuation) const
	{
		return fToken.kind == Token::kPunctuation
			&& fToken.text == punctuation;
	}

	status_t ParseResource(ResourceDefinition& definition);
	status_t ParseStrings(std::string& text);
	status_t ParseFlags(uint32& flags);
	status_t ParseVersion(VersionInfo& version);

	DefinitionLexer fLexer;
	std::string fFileName;
	// The lookahead: read from the lexer but not yet consumed.
	Token fToken;
	std::string fError;
};


status_t
DefinitionParser::Advance()
{
	std::string error;
	// The lexer sets the token's line even when it fails, so Fail reports the line of the fault.
	if (fLexer.Next(fToken, error) != B_OK)
		return Fail(error);
	return B_OK;
}


status_t
DefinitionParser::FailAt(int line, const std::string& what)
{
	fError = fFileName + ":" + std::to_string(line) + ": " + what;
	return B_BAD_VALUE;
}


status_t
DefinitionParser::Expect(const char* punctuation)
{
	if (!IsPunctuation(punctuation)) {
		return Fail(std::string("expected '") + punctuation + "', found "
			+ Describe(fToken));
	}
	return Advance();
}


status_t
DefinitionParser::Parse(std::vector<ResourceDefinition>& definitions,
	std::string& error)
{
	// After a failure the list holds the definitions that came before the faulty one.
	definitions.clear();
	status_t status = Advance();
	while (status == B_OK && fToken.kind != Token::kEnd) {
		ResourceDefinition definition;
		status = ParseResource(definition);
		if (status != B_OK)
			break;
		// Type and id together identify a resource; the name plays no part, so the same pair under
		// two names is still a duplicate.
		for (const ResourceDefinition& other : definitions) {
			if (other.type == definition.type && other.id == definition.id) {
				status = FailAt(definition.line, "resource "
					+ TypeText(definition.type) + " "
					+ std::to_string(definition.id) + " is already defined "
					"on line " + std::to_string(other.line));
				// Leaves the inner loop; the status then keeps the definition out of the list and
				// ends the outer loop.
				break;
			}
		}
		if (status == B_OK)
			definitions.push_back(definition);
	}
	if (status != B_OK)
		error = fError;
	return status;
}


status_t
DefinitionParser::ParseResource(ResourceDefinition& definition)
{
	// Kept because a duplicate is noticed after the whole statement is read, when fToken has moved
	// on.
	definition.line = fToken.line;
	if (fToken.kind != Token::kIdentifier || fToken.text != "resource")
		return Fail("expected `resource`, found " + Describe(fToken));
	status_t status = Advance();
	if (status == B_OK)
		status = Expect("(");
	if (status != B_OK)
		return status;

	if (fToken.kind != Token::kCharacters || fToken.text.size() != 4) {
		return Fail("expected a type of four characters such as 'MIMS', "
			"found " + Describe(fToken));
	}
	// The first character ends up in the highest byte. The cast keeps a character above 0x7f from
	// being sign-extended over the bytes before it.
	for (char c : fToken.text)
		definition.type = definition.type << 8 | static_cast<unsigned char>(c);
	if ((status = Advance()) != B_OK || (status = Expect(",")) != B_OK)
		return status;

	// The lexer has no negative numbers; the minus arrives as a token of its own.
	bool negative = IsPunctuation("-");
	if (negative && (status = Advance()) != B_OK)
		return status;
	if (fToken.kind != Token::kNumber)
		return Fail("expected the resource's id, found " + Describe(fToken));
	// The limit is on the magnitude: 2147483648 is accepted after a minus and refused without one.
	uint32 limit = negative ? uint32(INT32_MAX) + 1 : uint32(INT32_MAX);
	if (fToken.number > limit)
		return Fail("id out of the 32-bit signed range");
	// Negated in 64 bits, since the magnitude 2147483648 does not fit an int32.
	definition.id = negative ? static_cast<int32>(-int64(fToken.number))
		: static_cast<int32>(fToken.number);
	if ((status = Advance()) != B_OK)
		return status;

	if (IsPunctuation(",")) {
		if ((status = Advance()) != B_OK
			|| (status = ParseStrings(definition.name)) != B_OK)
			return status;
		// Equality fails too, because the terminating zero counts towards kMaxNameSize.
		if (definition.name.size() >= kMaxNameSize)
			return Fail("name longer than " + std::to_string(kMaxNameSize - 1)
				+ " bytes");
		// An escape such as \0 can put one there, and it would end the stored name early.
		if (definition.name.find('\0') != std::string::npos)
			return Fail("name with a zero byte inside");
	}
	if ((status = Expect(")")) != B_OK)
		return status;

	// The form of the value alone picks the kind; the type is not consulted. The app_version test
	// has to precede the one for identifiers in general, which would send it to ParseFlags.
	if (fToken.kind == Token::kString) {
		definition.kind = ResourceDefinition::kString;
		status = ParseStrings(definition.text);
	} else if (fToken.kind == Token::kIdentifier
		&& fToken.text == "app_version") {
		definition.kind = ResourceDefinition::kVersion;
		status = ParseVersion(definition.version);
	} else if (fToken.kind == Token::kIdentifier
		|| fToken.kind == Token::kNumber) {
		definition.kind = ResourceDefinition::kNumber;
		status = ParseFlags(definition.number);
	} else {
		status = Fail("expected a string, app_version or flags, found "
			+ Describe(fToken));
	}
	if (status != B_OK)
		return status;
	return Expect(";");
}


// Joins adjacent strings, so "ab" "c" gives abc. At least one is required, though it may be empty.
status_t
DefinitionParser::ParseStrings(std::string& text)
{
	if (fToken.kind != Token::kString)
		return Fail("expected a string, found " + Describe(fToken));
	text.clear();
	while (fToken.kind == Token::kString) {
		text += fToken.text;
		status_t status = Advance();
		if (status != B_OK)
			return status;
	}
	return B_OK;
}


// ORs together operands separated by |. The first token after an operand that is not | ends the
// value and stays in fToken for the caller, which expects the semicolon.
status_t
DefinitionParser::ParseFlags(uint32& flags)
{
	flags = 0;
	std::string launchMode;
	while (true) {
		uint32 value;
		if (fToken.kind == Token::kNumber) {
			value = fToken.number;
		} else if (fToken.kind == Token::kIdentifier
			&& LaunchModeValue(fToken.text, value)) {
			// Launch modes exclude one another, so a second name is refused, even the same one
			// again.
			if (!launchMode.empty()) {
				return Fail("two launch modes, " + launchMode + " and "
					+ fToken.text);
			}
			launchMode = fToken.text;
		} else if (fToken.kind != Token::kIdentifier
			|| !AppFlagValue(fToken.text, value)) {
			return Fail("expected a flag constant or a number, found "
				+ Describe(fToken));
		}
		flags |= value;
		status_t status = Advance();
		if (status != B_OK || !IsPunctuation("|"))
			return status;
		// After a | another operand must follow, so the loop starts over without testing for an
		// end.
		if ((status = Advance()) != B_OK)
			return status;
	}
}


status_t
DefinitionParser::ParseVersion(VersionInfo& version)
{
	status_t status = Advance();
	if (status != B_OK || (status = Expect("{")) != B_OK)
		return status;

	// A row points at the member of the version it fills: either number or text is set and the
	// other is null. The size limits text fields.
	struct Field {
		const char* name;
		uint32* number;
		std::string* text;
		size_t size;
		bool given;
	};
	Field fields[] = {
		{"major", &version.major, nullptr, 0, false},
		{"middle", &version.middle, nullptr, 0, false},
		{"minor", &version.minor, nullptr, 0, false},
		{"variety", &version.variety, nullptr, 0, false},
		{"internal", &version.internal, nullptr, 0, false},
		{"short_info", nullptr, &version.shortInfo, kVersionShortInfoSize,
			false},
		{"long_info", nullptr, &version.longInfo, kVersionLongInfoSize,
			false},
	};

	// Tested again after a comma, so both an empty list and a comma before the closing brace are
	// accepted. Fields not given keep their defaults of 0 or empty.
	while (!IsPunctuation("}")) {
		Field* field = nullptr;
		for (Field& candidate : fields) {
			if (fToken.kind == Token::kIdentifier
				&& fToken.text == candidate.name)
				field = &candidate;
		}
		// A token that is not an identifier matches no row and ends up here as well.
		if (field == nullptr)
			return Fail("expected a version field, found " + Describe(fToken));
		if (field->given)
			return Fail(std::string(field->name) + " is given twice");
		field->given = true;
		if ((status = Advance()) != B_OK || (status = Expect("=")) != B_OK)
			return status;

		if (field->text != nullptr) {
			if ((status = ParseStrings(*field->text)) != B_OK)
				return status;
			// The field keeps a terminating zero.
			if (field->text->size() >= field->size) {
				return Fail(std::string(field->name) + " longer than "
					+ std::to_string(field->size - 1) + " bytes");
			}
		} else {
			// The variety is the one number that may also be given by name.
			bool isVariety = field->number == &version.variety;
			if (fToken.kind == Token::kNumber) {
				*field->number = fToken.number;
			} else if (!isVariety || fToken.kind != Token::kIdentifier
				|| !VarietyValue(fToken.text, *field->number)) {
				return Fail(std::string("expected a number")
					+ (isVariety ? " or a B_APPV_ constant" : "") + " for "
					+ field->name + ", found " + Describe(fToken));
			}
			if ((status = Advance()) != B_OK)
				return status;
		}

		// Without a comma the list must end here, which the Expect below checks.
		if (!IsPunctuation(","))
			break;
		if ((status = Advance()) != B_OK)
			return status;
	}
	return Expect("}");
}

}


std::vector<uint8>
ResourceDefinition::Encode(ByteOrder order) const
{
	std::vector<uint8> data;
	switch (kind) {
		case kString:
			data.assign(text.begin(), text.end());
			// An empty string therefore still takes one byte.
			data.push_back(0);
			break;
		case kNumber:
			data.resize(4);
			Write32(data.data(), number, order);
			break;
		case kVersion:
		{
			// The zeros serve as the fields not given, the terminators of both texts and the
			// system part.
			data.assign(kVersionRecordSize, 0);
			const uint32 words[kVersionWordCount] = {version.major,
				version.middle, version.minor, version.variety,
				version.internal};
			for (size_t i = 0; i < kVersionWordCount; i++)
				Write32(data.data() + 4 * i, words[i], order);
			// No length is checked here: ParseVersion has kept the text shorter than its field. A
			// VersionInfo filled in by other means must keep to the same limit, or the copy runs
			// into what follows.
			memcpy(data.data() + kVersionShortInfoOffset,
				version.shortInfo.data(), version.shortInfo.size());
			memcpy(data.data() + kVersionLongInfoOffset,
				version.longInfo.data(), version.longInfo.size());
			break;
		}
	}
	return data;
}


status_t
ParseDefinition(const std::string& text, const std::string& fileName,
	std::vector<ResourceDefinition>& definitions, std::string& error)
{
	DefinitionParser parser(text, fileName);
	return parser.Parse(definitions, error);
}


// Keeps the order of the definitions, on which the resources' index numbers in the written file
// depend.
std::vector<Resource>
EncodeResources(const std::vector<ResourceDefinition>& definitions,
	ByteOrder order)
{
	std::vector<Resource> resources;
	for (const ResourceDefinition& definition : definitions) {
		resources.push_back({definition.type, definition.id, definition.name,
			definition.Encode(order)});
	}
	return resources;
}

}
