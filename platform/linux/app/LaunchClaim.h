// B_SINGLE_LAUNCH on Linux: of the applications a user launches from one
// executable file (device and inode, so a copy is another file and a hard
// link the same one), one runs at a time. The running one holds a record
// lock on a file of its own in the port folder, ".launch-UID-DEVICE-INODE";
// taking the lock is the check and the registration in one, and the kernel
// says which team holds it and lets it go however that team ends.
//
// The folder may be shared by every user, who may all make files there.
// The claim's file is therefore made privately under a random name and put
// at the claim's name in one step (RENAME_EXCHANGE or RENAME_NOREPLACE),
// whatever another user keeps making there; once it is there, the sticky
// bit keeps other users from removing it.
#pragma once

#include <OS.h>

#include <string>
#include <sys/stat.h>

#include "linux/support/FileDescriptor.h"

namespace BPrivate {

// The claim, held for as long as the descriptor is open; invalid when it
// is another's: `running` is then the team that holds it (0 in another pid
// namespace), or -1 when it cannot be had, with the problem said in
// `problem` (the folder's path names the claim there) and `error` the
// system's refusal that made it, 0 when there was none.
FileDescriptor ClaimLaunch(int portFolder, const std::string& folderPath,
	const struct stat& executable, team_id& running, std::string& problem,
	int& error);

}
