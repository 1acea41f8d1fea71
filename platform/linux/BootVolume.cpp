/*
 * Redirects /boot paths into the folder named by an environment variable and creates folders on
 * demand. The variable is read again at each call, and an empty value counts as unset.
 */
#include "BootVolume.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace BPrivate {

static const char* const kBootVolumeVariable = "BEOS_BOOT_VOLUME";


static const char*
BootVolume()
{
	const char* volume = getenv(kBootVolumeVariable);
	return volume != nullptr && *volume != '\0' ? volume : nullptr;
}


bool
HasEmulatedBootVolume()
{
	return BootVolume() != nullptr;
}


std::string
BootPath(const std::string& platformPath)
{
	const char* volume = BootVolume();
	// With the volume "/srv/v/", "/boot/home" becomes "/srv/v/home", while "/bootleg" merely
	// shares the prefix and stays unchanged.
	if (volume == nullptr || platformPath.compare(0, 5, "/boot") != 0
		|| (platformPath.size() > 5 && platformPath[5] != '/'))
		return platformPath;
	std::string root(volume);
	while (root.size() > 1 && root.back() == '/')
		root.pop_back();
	return root + platformPath.substr(5);
}


bool
MakeDirectories(const std::string& path, mode_t mode)
{
	struct stat st;
	// An existing folder keeps its mode; missing parents get 0755, whatever mode is asked for the
	// last.
	if (stat(path.c_str(), &st) == 0)
		return S_ISDIR(st.st_mode);
	size_t slash = path.find_last_of('/');
	if (slash != std::string::npos && slash > 0
		&& !MakeDirectories(path.substr(0, slash), 0755))
		return false;
	if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
		return false;
	// mkdir applies the umask; the mode asked for is the mode meant.
	chmod(path.c_str(), mode);
	return true;
}

}
