/*
 * Turns resources already in memory into the text that listres prints. ListResources builds a head
 * line for each resource and appends what Value returns, which picks a decoding by type code and
 * checks the data before reading it. Multi-byte numbers go through Read32 in the byte order the
 * caller passes, and strings go through Quoted, so unprintable bytes reach the output only as
 * escapes.
 */
#include "Listing.h"

#include <stdio.h>

#include "ResourceNames.h"
#include "linux/resources/ResourceFormat.h"

namespace BPrivate {

namespace {

// Quoted, with C escapes for what is not printable ASCII; octal escapes
// always have three digits, so nothing that follows can join them.
std::string
Quoted(const uint8* bytes, size_t size)
{
	std::string text = "\"";
	for (size_t i = 0; i < size; i++) {
		uint8 c = bytes[i];
		if (c == '"' || c == '\\') {
			text += '\\';
			text += static_cast<char>(c);
		} else if (c == '\n') {
			text += "\\n";
		} else if (c == '\t') {
			text += "\\t";
		} else if (c < 0x20 || c >= 0x7f) {
			// c is at most 255, so the longest escape is \377: four characters and a zero, which
			// fit in the eight bytes.
			char escape[8];
			snprintf(escape, sizeof(escape), "\\%03o", c);
			text += escape;
		} else {
			text += static_cast<char>(c);
		}
	}
	return text + "\"";
}


std::string
Quoted(const std::string& text)
{
	return Quoted(reinterpret_cast<const uint8*>(text.data()), text.size());
}


std::string
TypeText(type_code type)
{
	std::string text;
	// Goes from the highest byte down, so 0x4d494d53 gives 'MIMS'. One byte outside printable
	// ASCII turns the whole code into hex, since a partly readable one would be ambiguous.
	for (int shift = 24; shift >= 0; shift -= 8) {
		char c = static_cast<char>(type >> shift);
		if (c < 0x20 || c >= 0x7f) {
			char hex[16];
			snprintf(hex, sizeof(hex), "0x%08x", type);
			return hex;
		}
		text += c;
	}
	return "'" + text + "'";
}


// A zero-terminated text field, up to its zero or its end.
std::string
Field(const uint8* bytes, size_t size)
{
	size_t length = 0;
	while (length < size && bytes[length] != 0)
		length++;
	return Quoted(bytes, length);
}


std::string
VersionPart(const char* label, const uint8* part, ByteOrder order)
{
	const char* names[kVersionWordCount] = {"major", "middle", "minor",
		"variety", "internal"};
	std::string text = std::string("\t") + label + ":";
	// The fourth word, at index 3, is the variety and is shown through VarietyText; the others are
	// plain decimals.
	for (size_t i = 0; i < kVersionWordCount; i++) {
		uint32 value = Read32(part + 4 * i, order);
		text += std::string(i == 0 ? " " : ", ") + names[i] + " "
			+ (i == 3 ? VarietyText(value) : std::to_string(value));
	}
	return text + "\n"
		+ "\t\tshort_info " + Field(part + kVersionShortInfoOffset,
			kVersionShortInfoSize) + "\n"
		+ "\t\tlong_info " + Field(part + kVersionLongInfoOffset,
			kVersionLongInfoSize) + "\n";
}


std::string
Value(const Resource& resource, ByteOrder order)
{
	// The tab and line feed as characters: GCC 12 at -O3 takes a string
	// literal's copy in front of a string for an overlapping one
	// (-Wrestrict).
	const std::vector<uint8>& data = resource.data;
	switch (resource.type) {
		case kMimeStringType:
			// The last byte must be the terminator, and it is left out of the quoted text. Zeros
			// before it stay visible as \000.
			if (data.empty() || data.back() != 0)
				return "\t(not a zero-terminated string)\n";
			return '\t' + Quoted(data.data(), data.size() - 1) + '\n';
		case kAppFlagsType:
			if (data.size() != 4)
				return "\t(not one 32-bit value)\n";
			return '\t' + AppFlagsText(Read32(data.data(), order)) + '\n';
		case kAppVersionType:
			if (data.size() != kVersionRecordSize) {
				return "\t(not a " + std::to_string(kVersionRecordSize)
					+ "-byte version record)\n";
			}
			return VersionPart("application", data.data(), order)
				+ VersionPart("system", data.data() + kVersionPartSize, order);
	}
	// Types without a decoding add nothing below their head line.
	return std::string();
}

}


std::string
ListResources(const std::vector<Resource>& resources, ByteOrder order)
{
	std::string text;
	for (const Resource& resource : resources) {
		text += TypeText(resource.type) + " " + std::to_string(resource.id)
			+ " " + (resource.name.empty() ? "(no name)"
				: Quoted(resource.name))
			+ " " + std::to_string(resource.data.size()) + " bytes\n"
			+ Value(resource, order);
	}
	return text;
}

}
