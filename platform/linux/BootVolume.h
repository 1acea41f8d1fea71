// Where the platform's /boot lies on the host: the folder named by
// BEOS_BOOT_VOLUME, or the host's own /boot when it is unset.
#ifndef _LINUX_BOOT_VOLUME_H
#define _LINUX_BOOT_VOLUME_H

#include <string>

namespace BPrivate {

// Maps "/boot" and every path below it into the boot volume; any other
// path is returned unchanged.
std::string BootPath(const std::string& platformPath);
// Whether BEOS_BOOT_VOLUME names a boot volume.
bool HasEmulatedBootVolume();

// Creates the folder and any missing parents with the given mode.
bool MakeDirectories(const std::string& path, mode_t mode);

}

#endif
