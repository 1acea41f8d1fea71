// The names of the constants that resource definitions and listings use:
// application flags and version varieties.
#pragma once

#include <SupportDefs.h>

#include <string>

namespace BPrivate {

// B_SINGLE_LAUNCH, B_MULTIPLE_LAUNCH, B_EXCLUSIVE_LAUNCH.
bool LaunchModeValue(const std::string& name, uint32& value);
// B_BACKGROUND_APP, B_ARGV_ONLY.
bool AppFlagValue(const std::string& name, uint32& value);
// B_APPV_DEVELOPMENT (0) to B_APPV_FINAL (5).
bool VarietyValue(const std::string& name, uint32& value);

// The launch mode, then each flag set, then any unknown bits in hex, joined
// by " | ": "B_SINGLE_LAUNCH | B_BACKGROUND_APP".
std::string AppFlagsText(uint32 flags);
// The variety's name, or its number when it has none.
std::string VarietyText(uint32 variety);

}
