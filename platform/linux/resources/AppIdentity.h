// What an application's executable says of it: the resources attached
// after linking (signature, flags). An executable without resources is an
// application with default flags.
#pragma once

#include <Roster.h>

#include <string>
#include <sys/stat.h>

namespace BPrivate {

struct AppIdentity {
	uint32 flags = B_MULTIPLE_LAUNCH;
	std::string signature;  // empty when the executable states none
	struct stat executable = {};

	bool IsSingleLaunch() const
	{
		return (flags & B_LAUNCH_MASK) == B_SINGLE_LAUNCH;
	}
};

// Reads the identity of the executable open at `fd`: B_OK, B_ENTRY_NOT_FOUND
// when it carries no resources (the defaults stay), or another error with
// the fault said in `problem`.
status_t ReadIdentity(int fd, AppIdentity& identity, std::string& problem);

// Reads the identity of this process's own executable. A signature
// resource other than `signature`, and resources that cannot be read, are
// said in `problem`; `signature` stays the one registered.
AppIdentity ReadOwnIdentity(const char* signature, std::string& problem);

}
