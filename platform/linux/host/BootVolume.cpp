#include "linux/host/BootVolume.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BPrivate {

namespace {

const char* const kBootVolumeVariable = "BEOS_BOOT_VOLUME";


const char*
BootVolume()
{
	const char* volume = getenv(kBootVolumeVariable);
	return volume != nullptr && *volume != '\0' ? volume : nullptr;
}


// Whether the path is the folder or file `place` or lies below it.
bool
IsWithin(const std::string& path, const std::string& place)
{
	return path.compare(0, place.size(), place) == 0
		&& (path.size() == place.size() || path[place.size()] == '/');
}


// The host's folder for the ports of this process's user: root's under
// /run, where only root may make it; a user's in the private runtime folder
// the session gives it.
std::string
HostPortFolder()
{
	if (geteuid() == 0)
		return "/run/varnock";
	const char* runtime = getenv("XDG_RUNTIME_DIR");
	if (runtime == nullptr || runtime[0] != '/')
		return std::string();
	return std::string(runtime) + "/varnock";
}


std::string
HostPath(const std::string& platformPath)
{
	struct Place {
		const char* platform;
		std::string host;
	};
	const Place places[] = {
		{"/boot/beos/etc/app_signatures", "/etc/varnock/app_signatures"},
		{"/boot/beos/system/boot/Netscript", "/etc/varnock/Netscript"},
		{"/boot/var/run", HostPortFolder()},
	};
	for (const Place& place : places) {
		std::string platform(place.platform);
		if (!IsWithin(platformPath, platform))
			continue;
		if (place.host.empty())
			return std::string();
		return place.host + platformPath.substr(platform.size());
	}
	return platformPath;
}

}


bool
HasEmulatedBootVolume()
{
	return BootVolume() != nullptr;
}


std::string
BootPath(const std::string& platformPath)
{
	if (!IsWithin(platformPath, "/boot"))
		return platformPath;
	const char* volume = BootVolume();
	if (volume == nullptr)
		return HostPath(platformPath);
	std::string root(volume);
	while (root.size() > 1 && root.back() == '/')
		root.pop_back();
	return root + platformPath.substr(5);
}


bool
IsUnusableBootVolume(std::string& problem, int& error)
{
	const char* volume = BootVolume();
	if (volume == nullptr)
		return false;
	problem = std::string("the boot volume ") + volume + " ("
		+ kBootVolumeVariable + ")";
	struct stat st;
	if (stat(volume, &st) != 0) {
		error = errno;
		return true;
	}
	if (!S_ISDIR(st.st_mode)) {
		error = ENOTDIR;
		return true;
	}
	if (faccessat(AT_FDCWD, volume, W_OK | X_OK, AT_EACCESS) != 0) {
		error = errno;
		problem += " is not writable";
		return true;
	}
	problem.clear();
	return false;
}

}
