// Where the platform's /boot lies on the host. With BEOS_BOOT_VOLUME set,
// every /boot path leads into the folder it names (the emulated platform).
// Unset, the places the platform uses map to the host's own:
//   /boot/beos/etc/app_signatures     /etc/varnock/app_signatures
//   /boot/beos/system/boot/Netscript  /etc/varnock/Netscript
//   /boot/var/run                     /run/varnock for root, otherwise
//                                     $XDG_RUNTIME_DIR/varnock
// and any other /boot path is left as it is.
#ifndef _LINUX_BOOT_VOLUME_H
#define _LINUX_BOOT_VOLUME_H

#include <string>
#include <sys/types.h>

namespace BPrivate {

// Maps "/boot" and every path below it; any other path is returned
// unchanged. The host's port folder of a user without an absolute
// XDG_RUNTIME_DIR is none: the empty string.
std::string BootPath(const std::string& platformPath);
// Whether BEOS_BOOT_VOLUME names a boot volume.
bool HasEmulatedBootVolume();

// A boot volume that is named must be a folder this process may write in.
// Whether it is not: then `problem` says why, with the error in `error`.
bool IsUnusableBootVolume(std::string& problem, int& error);

}

#endif
