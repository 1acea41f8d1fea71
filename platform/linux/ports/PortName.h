// What the name of a port's file says (PortFolder.h spells and reads it).
#pragma once

#include <OS.h>

#include <string>

namespace BPrivate {

struct PortName {
	team_id team = -1;
	uint64 startTime = 0;
	uint64 nonce = 0;
	std::string signature;
};

}
