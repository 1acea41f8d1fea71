// Where /boot paths lead: into the boot volume when one is set, otherwise
// to the host's own places, whole path components at a time.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include "linux/host/BootVolume.h"

using BPrivate::BootPath;

namespace {

struct Row {
	const char* volume;  // null: unset
	const char* runtime;  // XDG_RUNTIME_DIR; null: unset
	std::string path;
	std::string mapped;
};


void
SetOrUnset(const char* variable, const char* value)
{
	if (value == nullptr)
		unsetenv(variable);
	else
		setenv(variable, value, 1);
}

}


TEST(BootPath, MapsIntoTheVolumeOrTheHostsPlaces)
{
	// A user's ports lie in its runtime folder, root's in /run.
	bool root = geteuid() == 0;
	std::string userPorts = root ? "/run/varnock" : "/run/user/7/varnock";
	const std::vector<Row> rows = {
		{"/v", nullptr, "/boot", "/v"},
		{"/v/", nullptr, "/boot/var/run", "/v/var/run"},
		{"/v", nullptr, "/boot/beos/etc/app_signatures",
			"/v/beos/etc/app_signatures"},
		{"/v", nullptr, "/bootstrap/x", "/bootstrap/x"},
		{"/v", nullptr, "/etc/varnock/Netscript", "/etc/varnock/Netscript"},
		{nullptr, nullptr, "/boot/beos/etc/app_signatures",
			"/etc/varnock/app_signatures"},
		{nullptr, nullptr, "/boot/beos/system/boot/Netscript",
			"/etc/varnock/Netscript"},
		{"", nullptr, "/boot/beos/system/boot/Netscript",
			"/etc/varnock/Netscript"},
		{nullptr, "/run/user/7", "/boot/var/run", userPorts},
		{nullptr, "/run/user/7", "/boot/var/run/4242-1-x", userPorts
			+ "/4242-1-x"},
		{nullptr, "relative", "/boot/var/run", root ? "/run/varnock" : ""},
		{nullptr, nullptr, "/boot/var/run", root ? "/run/varnock" : ""},
		{nullptr, nullptr, "/boot/var/runaway", "/boot/var/runaway"},
		{nullptr, nullptr, "/boot/beos/etc/app_signatures.old",
			"/boot/beos/etc/app_signatures.old"},
		{nullptr, nullptr, "/boot/home/config", "/boot/home/config"},
	};
	for (const Row& row : rows) {
		SetOrUnset("BEOS_BOOT_VOLUME", row.volume);
		SetOrUnset("XDG_RUNTIME_DIR", row.runtime);
		EXPECT_EQ(BootPath(row.path), row.mapped) << row.path << " with "
			<< (row.volume ? row.volume : "no volume") << ", runtime folder "
			<< (row.runtime ? row.runtime : "unset");
	}
	unsetenv("BEOS_BOOT_VOLUME");
	unsetenv("XDG_RUNTIME_DIR");
}
