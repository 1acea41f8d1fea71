// Where message ports live and how they are named. Every application built
// on this platform receives messages on a local datagram socket in the port
// folder (/boot/var/run, as BootPath maps it), named after its team, the
// team's start time, a random nonce and its signature:
// "4242-81234-5f0c3a9e21d47b86-application%2Fx-vnd.Be-NETS". The nonce
// keeps anyone from taking a port's name before the port is made.
#pragma once

#include <OS.h>

#include <string>

#include "linux/ports/PortName.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

// The port folder's path; empty when there is none (BootPath).
std::string PortFolderPath();
// Opens the port folder (O_PATH), creating it when asked and missing: in a
// boot volume shared by every user's applications (mode 1777, like /tmp),
// on the host one per user (root's mode 0755, a user's 0700). Whoever made
// it, it must be safe to share: owned by this process's user or root, and
// writable by group or others only with the sticky bit set, which keeps
// users from removing or replacing each other's ports. Otherwise the
// folder is not opened and the problem is said in `problem`;
// `misconfigured` says whether it is that, or that there is no folder.
FileDescriptor OpenPortFolder(bool create, std::string& problem,
	bool* misconfigured = nullptr);

// The port folder for an application about to register: one that cannot
// be made or opened ends the process (EX_CANTCREAT), and so do one that
// is not safe to share, since ports there could be removed or replaced
// under the application, and none at all (EX_CONFIG).
FileDescriptor OpenPortFolderToStart();

std::string PortFileName(const PortName& name);
// Reads team, start time, nonce and signature back from a port file's name;
// a name not spelt exactly as PortFileName spells it is none.
bool ParsePortFileName(const std::string& fileName, PortName& name);

}
