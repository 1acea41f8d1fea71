// A line of the signature table with the memory scope alone, to bind a
// team with as the roster binds its application's.
#pragma once

#include <memory>

#include "linux/roster/adapters/TeamTable.h"

inline BPrivate::TeamTable::Line
LineWith(BPrivate::MemoryScope memory)
{
	auto line = std::make_shared<BPrivate::SignatureTable::Entry>();
	line->memory = memory;
	return line;
}
