// One line of the signature table read into an entry: its signature, its
// executable and its options (SignatureTable.h), nothing looked up but the
// users' names.
#pragma once

#include <string>
#include <string_view>

#include "linux/table/SignatureTable.h"

namespace BPrivate {

// Blanks and carriage returns taken off both ends.
std::string_view Trim(std::string_view text);

// Reads a line, trimmed, that is neither empty nor a comment, into `entry`,
// whose texts are then views of `line`; false, with the fault in
// `problem`, when the line is to be skipped. A line read that looks
// mistaken says so in `warning`. The entry's line number is left as it is.
bool ReadTableLine(std::string_view line, SignatureTable::Entry& entry,
	std::string& problem, std::string& warning);

}
