// B_SINGLE_LAUNCH on Linux: of the applications a user launches from one
// executable file (device and inode, so a copy is another file and a hard
// link the same one), one runs at a time. The running one holds a record
// lock on a file of its own in the port folder, ".launch-UID-DEVICE-INODE";
// taking the lock is the check and the registration in one, and the kernel
// says which team holds it and lets it go however that team ends.
#ifndef _LINUX_LAUNCH_CLAIM_H
#define _LINUX_LAUNCH_CLAIM_H

#include <OS.h>

#include <string>
#include <sys/stat.h>

#include "FileDescriptor.h"

namespace BPrivate {

// The claim, held for as long as the descriptor is open; invalid when it
// cannot be had: `running` is then the team that holds it, or -1 with the
// problem said in `problem`.
FileDescriptor ClaimLaunch(int portFolder, const struct stat& executable,
	team_id& running, std::string& problem);

}

#endif
