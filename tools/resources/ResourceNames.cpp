/*
 * Translates between constant names and their values through three tables. Parsing and printing
 * read the same tables, so an entry added to one serves both directions.
 */
#include "ResourceNames.h"

#include <Roster.h>

#include <stdio.h>

namespace BPrivate {

namespace {

struct NamedValue {
	const char* name;
	uint32 value;
};

const NamedValue kLaunchModes[] = {
	{"B_SINGLE_LAUNCH", B_SINGLE_LAUNCH},
	{"B_MULTIPLE_LAUNCH", B_MULTIPLE_LAUNCH},
	{"B_EXCLUSIVE_LAUNCH", B_EXCLUSIVE_LAUNCH},
};

const NamedValue kAppFlags[] = {
	{"B_BACKGROUND_APP", B_BACKGROUND_APP},
	{"B_ARGV_ONLY", B_ARGV_ONLY},
};

const NamedValue kVarieties[] = {
	{"B_APPV_DEVELOPMENT", 0},
	{"B_APPV_ALPHA", 1},
	{"B_APPV_BETA", 2},
	{"B_APPV_GAMMA", 3},
	{"B_APPV_GOLDEN_MASTER", 4},
	{"B_APPV_FINAL", 5},
};


// The match is exact, case included. An unknown name gives false and leaves value as it was.
template<size_t kCount>
bool
ValueOf(const NamedValue (&table)[kCount], const std::string& name,
	uint32& value)
{
	for (const NamedValue& entry : table) {
		if (name == entry.name) {
			value = entry.value;
			return true;
		}
	}
	return false;
}


std::string
HexText(uint32 value)
{
	char text[16];
	snprintf(text, sizeof(text), "0x%x", value);
	return text;
}

}


bool
LaunchModeValue(const std::string& name, uint32& value)
{
	return ValueOf(kLaunchModes, name, value);
}


bool
AppFlagValue(const std::string& name, uint32& value)
{
	return ValueOf(kAppFlags, name, value);
}


bool
VarietyValue(const std::string& name, uint32& value)
{
	return ValueOf(kVarieties, name, value);
}


std::string
AppFlagsText(uint32 flags)
{
	std::string text;
	uint32 mode = flags & B_LAUNCH_MASK;
	// Both mode bits set is no mode of its own: name each.
	for (const NamedValue& entry : kLaunchModes) {
		// With both bits set, a mode whose value is 0 is left out, because it stands for no bit.
		if (entry.value == mode || (mode == B_LAUNCH_MASK && entry.value != 0))
			text += std::string(text.empty() ? "" : " | ") + entry.name;
	}
	uint32 rest = flags & ~uint32(B_LAUNCH_MASK);
	for (const NamedValue& entry : kAppFlags) {
		if ((rest & entry.value) != 0) {
			// The separator can come first without a check, as the loop above has already put a
			// launch mode into the text.
			text += std::string(" | ") + entry.name;
			// Named bits are cleared, so that what is left at the end is the unknown ones: a
			// left-over 0x40 is printed as "0x40".
			rest &= ~entry.value;
		}
	}
	if (rest != 0)
		text += " | " + HexText(rest);
	return text;
}


std::string
VarietyText(uint32 variety)
{
	for (const NamedValue& entry : kVarieties) {
		if (entry.value == variety)
			return entry.name;
	}
	// A number outside the table still gives a text, for example "7".
	return std::to_string(variety);
}

}
