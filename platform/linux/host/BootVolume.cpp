#include "linux/host/BootVolume.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BPrivate {

namespace {

const char* const kBootVolumeVariable = "BEOS_BOOT_VOLUME";
const char* const kInstanceVariable = "VARNOCK_INSTANCE";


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


const char*
Instance()
{
	const char* instance = getenv(kInstanceVariable);
	return instance != nullptr && *instance != '\0' ? instance : nullptr;
}


// The name as it can be said on one line: other bytes than printable ASCII
// as \xNN.
std::string
Printable(const std::string& name)
{
	std::string printable;
	for (char byte : name) {
		unsigned char c = static_cast<unsigned char>(byte);
		if (c >= 0x20 && c < 0x7f && c != '\\') {
			printable += static_cast<char>(c);
			continue;
		}
		char escape[5];
		snprintf(escape, sizeof(escape), "\\x%02x", c);
		printable += escape;
	}
	return printable;
}

}


bool
HasEmulatedBootVolume()
{
	return BootVolume() != nullptr;
}


bool
IsPlainInstanceName(const std::string& name)
{
	if (name.empty() || name.size() > 64 || name[0] == '.')
		return false;
	for (char c : name) {
		if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')
			&& !(c >= '0' && c <= '9') && c != '_' && c != '-' && c != '.'
			&& c != '@')
			return false;
	}
	return true;
}


std::string
InstanceName()
{
	const char* instance = Instance();
	return instance != nullptr && IsPlainInstanceName(instance) ? instance
		: std::string();
}


bool
IsBadInstance(std::string& problem)
{
	const char* instance = Instance();
	if (instance == nullptr || IsPlainInstanceName(instance))
		return false;
	problem = std::string("the instance ") + Printable(instance) + " ("
		+ kInstanceVariable + ") is not a plain name of 1 to 64 letters, "
		"digits, '_', '-', '.' or '@', not starting with '.'";
	return true;
}


std::string
BootPath(const std::string& platformPath)
{
	if (!IsWithin(platformPath, "/boot"))
		return platformPath;
	const char* volume = BootVolume();
	std::string root;
	if (volume != nullptr) {
		root = volume;
		while (root.size() > 1 && root.back() == '/')
			root.pop_back();
	}

	// The places an instance has of its own: each one's folder in the
	// volume or on the host, and its name in that folder (none for the
	// port folder, which is a folder itself).
	struct Place {
		const char* folder;
		const char* name;
		std::string hostFolder;
	};
	const Place places[] = {
		{"/boot/beos/etc", "/app_signatures", "/etc/varnock"},
		{"/boot/beos/system/boot", "/Netscript", "/etc/varnock"},
		{"/boot/var/run", "", HostPortFolder()},
	};
	for (const Place& place : places) {
		std::string platform = std::string(place.folder) + place.name;
		if (!IsWithin(platformPath, platform))
			continue;
		std::string folder = volume != nullptr
			? root + (place.folder + 5) : place.hostFolder;
		if (folder.empty())
			return std::string();
		if (const char* instance = Instance()) {
			if (!IsPlainInstanceName(instance))
				return std::string();
			folder += std::string("/") + instance;
		}
		return folder + place.name + platformPath.substr(platform.size());
	}
	return volume != nullptr ? root + platformPath.substr(5) : platformPath;
}


bool
HasUnusablePlaces(std::string& problem, int& error)
{
	if (IsBadInstance(problem)) {
		error = EINVAL;
		return true;
	}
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
