// Where the platform's /boot lies on the host. With BEOS_BOOT_VOLUME set,
// every /boot path leads into the folder it names (the emulated platform).
// Unset, the places the platform uses map to the host's own:
//   /boot/beos/etc/app_signatures     /etc/varnock/app_signatures
//   /boot/beos/system/boot/Netscript  /etc/varnock/Netscript
//   /boot/var/run                     /run/varnock for root, otherwise
//                                     $XDG_RUNTIME_DIR/varnock
// and any other /boot path is left as it is. VARNOCK_INSTANCE=NAME gives
// those three places a set of their own: the folder NAME below the folder
// each lies in (/etc/varnock/NAME/app_signatures, /run/varnock/NAME,
// VOLUME/beos/etc/NAME/app_signatures, VOLUME/var/run/NAME); every other
// path, the system log's folder among them, stays shared.
#pragma once

#include <string>
#include <sys/types.h>

namespace BPrivate {

// Maps "/boot" and every path below it; any other path is returned
// unchanged. The host's port folder of a user without an absolute
// XDG_RUNTIME_DIR is none: the empty string, and so is each place of an
// instance whose name is bad (IsBadInstance).
std::string BootPath(const std::string& platformPath);
// Whether BEOS_BOOT_VOLUME names a boot volume.
bool HasEmulatedBootVolume();

// Whether the name is a plain path component that names an instance: 1 to
// 64 letters, digits, '_', '-', '.' or '@', not starting with '.'.
bool IsPlainInstanceName(const std::string& name);
// The instance VARNOCK_INSTANCE names; empty when the variable is unset or
// empty, or its name is bad.
std::string InstanceName();
// Whether VARNOCK_INSTANCE names no plain path component: 1 to 64 letters,
// digits, '_', '-', '.' or '@', not starting with '.'. Then `problem`
// says so.
bool IsBadInstance(std::string& problem);

// The places named must be usable: the instance by a plain name, and a
// boot volume a folder this process may write in. Whether they are not:
// then `problem` says why, with the error in `error`.
bool HasUnusablePlaces(std::string& problem, int& error);

}
