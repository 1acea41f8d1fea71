// Where /boot paths lead: into the boot volume when one is set, otherwise
// to the host's own places, whole path components at a time.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/host/BootVolume.h"

using BPrivate::BootPath;
using BPrivate::HasUnusablePlaces;
using BPrivate::InstanceName;
using BPrivate::IsBadInstance;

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


// BootPath as a user other than root: nobody, from a child, where the test
// runs as root; otherwise this process's own user. Empty with `failed` set
// when the child could not say.
std::string
BootPathAsUser(const std::string& path, bool& failed)
{
	failed = false;
	if (geteuid() != 0)
		return BootPath(path);
	int answer[2];
	if (pipe(answer) != 0) {
		failed = true;
		return std::string();
	}
	pid_t child = fork();
	if (child == 0) {
		close(answer[0]);
		if (seteuid(65534) != 0)
			_exit(3);
		std::string mapped = BootPath(path);
		_exit(write(answer[1], mapped.data(), mapped.size())
			== (ssize_t)mapped.size() ? 0 : 4);
	}
	close(answer[1]);
	std::string mapped;
	char buffer[256];
	ssize_t length;
	while ((length = read(answer[0], buffer, sizeof(buffer))) != 0) {
		if (length < 0 && errno == EINTR)
			continue;
		if (length < 0)
			break;
		mapped.append(buffer, static_cast<size_t>(length));
	}
	close(answer[0]);
	int status = 0;
	failed = child < 0 || waitpid(child, &status, 0) != child
		|| !WIFEXITED(status) || WEXITSTATUS(status) != 0;
	return mapped;
}


// The variables the mapping reads, set as given for one test and unset
// again after it.
class BootPathEnvironment : public testing::Test {
protected:
	void TearDown() override
	{
		unsetenv("BEOS_BOOT_VOLUME");
		unsetenv("XDG_RUNTIME_DIR");
		unsetenv("VARNOCK_INSTANCE");
	}
};

}


TEST(BootPath, MapsIntoTheVolumeOrTheHostsPlaces)
{
	// A user's ports lie in its runtime folder, root's in /run.
	bool root = geteuid() == 0;
	std::string userPorts = root ? "/run/varnock" : "/run/user/7/varnock";
	unsetenv("VARNOCK_INSTANCE");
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


// An instance's places are a folder of its own below the folder of each
// of the three the platform uses, in the volume and on the host alike;
// every other path stays shared. The variable empty is no instance.
TEST_F(BootPathEnvironment, AnInstanceHasPlacesOfItsOwn)
{
	struct InstanceRow {
		const char* volume;  // null: unset
		const char* instance;
		bool asUser;  // as a user other than root
		const char* runtime;  // XDG_RUNTIME_DIR; null: unset
		std::string path;
		std::string mapped;
	};
	const std::vector<InstanceRow> rows = {
		{nullptr, "web", false, nullptr, "/boot/beos/etc/app_signatures",
			"/etc/varnock/web/app_signatures"},
		{nullptr, "web", false, nullptr, "/boot/beos/system/boot/Netscript",
			"/etc/varnock/web/Netscript"},
		{nullptr, "web", false, nullptr, "/boot/var/run", "/run/varnock/web"},
		{nullptr, "web", false, "/run/user/7", "/boot/var/run/4242-1-x",
			"/run/varnock/web/4242-1-x"},
		{nullptr, "web", true, "/run/user/7", "/boot/var/run",
			"/run/user/7/varnock/web"},
		{nullptr, "web", true, "/run/user/7", "/boot/var/run/4242-1-x",
			"/run/user/7/varnock/web/4242-1-x"},
		{nullptr, "web", true, nullptr, "/boot/var/run", ""},
		{nullptr, "web", true, "relative", "/boot/var/run", ""},
		{nullptr, "web", false, nullptr, "/boot/var/log", "/boot/var/log"},
		{nullptr, "web", false, nullptr, "/boot/beos/etc",
			"/boot/beos/etc"},
		{nullptr, "web", false, nullptr, "/boot/beos/etc/app_signatures.old",
			"/boot/beos/etc/app_signatures.old"},
		{nullptr, "redis@6379", false, nullptr,
			"/boot/beos/etc/app_signatures",
			"/etc/varnock/redis@6379/app_signatures"},
		{nullptr, "", false, nullptr, "/boot/beos/etc/app_signatures",
			"/etc/varnock/app_signatures"},
		{nullptr, "", false, nullptr, "/boot/var/run", "/run/varnock"},
		{"/v/", "a", false, nullptr, "/boot/beos/etc/app_signatures",
			"/v/beos/etc/a/app_signatures"},
		{"/v", "a", false, nullptr, "/boot/beos/system/boot/Netscript",
			"/v/beos/system/boot/a/Netscript"},
		{"/v", "a", false, nullptr, "/boot/var/run", "/v/var/run/a"},
		{"/v", "a", false, nullptr, "/boot/var/run/1-2-x", "/v/var/run/a/1-2-x"},
		{"/v", "a", true, nullptr, "/boot/var/run", "/v/var/run/a"},
		{"/v", "a", false, nullptr, "/boot/var/log", "/v/var/log"},
		{"/v", "a", false, nullptr, "/boot/var/runaway", "/v/var/runaway"},
		{"/v", "a", false, nullptr, "/boot/beos/etc/net_server_args",
			"/v/beos/etc/net_server_args"},
		{"/v", "a", false, nullptr, "/boot/beos/system/servers/net_server",
			"/v/beos/system/servers/net_server"},
		{"/v", "a", false, nullptr, "/etc/varnock/Netscript",
			"/etc/varnock/Netscript"},
		{"/v", "", false, nullptr, "/boot/var/run", "/v/var/run"},
	};
	bool root = geteuid() == 0;
	for (const InstanceRow& row : rows) {
		// Only root's own mapping leads to /run.
		if (!row.asUser && !root)
			continue;
		SetOrUnset("BEOS_BOOT_VOLUME", row.volume);
		SetOrUnset("VARNOCK_INSTANCE", row.instance);
		SetOrUnset("XDG_RUNTIME_DIR", row.runtime);
		bool failed = false;
		std::string mapped = row.asUser ? BootPathAsUser(row.path, failed)
			: BootPath(row.path);
		EXPECT_FALSE(failed);
		EXPECT_EQ(mapped, row.mapped) << row.path << " of instance '"
			<< row.instance << "' " << (row.asUser ? "as a user" : "as root")
			<< " with " << (row.volume ? row.volume : "no volume")
			<< ", runtime folder " << (row.runtime ? row.runtime : "unset");
	}
}


// A name is one plain path component: one that is not leads none of the
// instance's places anywhere, is said with its other bytes escaped, and
// makes the places unusable as a bad boot volume does.
TEST_F(BootPathEnvironment, AnInstanceIsNamedByAPlainComponent)
{
	struct NameRow {
		std::string name;
		bool plain;
		const char* said;  // how a bad one is said
	};
	const std::vector<NameRow> rows = {
		{"a", true, nullptr},
		{"web-1_cache.2@host", true, nullptr},
		{"a..b", true, nullptr},
		{std::string(64, 'x'), true, nullptr},
		{std::string(65, 'x'), false, nullptr},
		{".", false, "."},
		{"..", false, ".."},
		{".hidden", false, ".hidden"},
		{"a/b", false, "a/b"},
		{"../etc", false, "../etc"},
		{"sp ace", false, "sp ace"},
		{"line\nbreak", false, "line\\x0abreak"},
		{"back\\slash", false, "back\\x5cslash"},
		{"caf\xc3\xa9", false, "caf\\xc3\\xa9"},
		{"a:b", false, "a:b"},
	};
	for (const char* volume : {(const char*)nullptr, "/v"}) {
		for (const NameRow& row : rows) {
			SetOrUnset("BEOS_BOOT_VOLUME", volume);
			setenv("VARNOCK_INSTANCE", row.name.c_str(), 1);
			SCOPED_TRACE("instance '" + row.name + "' with "
				+ (volume ? volume : "no volume"));
			std::string problem;
			int error = 0;
			EXPECT_EQ(IsBadInstance(problem), !row.plain);
			EXPECT_EQ(InstanceName(), row.plain ? row.name : "");
			if (row.plain) {
				EXPECT_NE(BootPath("/boot/var/run"), "");
				continue;
			}
			if (row.said != nullptr) {
				EXPECT_EQ(problem, std::string("the instance ") + row.said
					+ " (VARNOCK_INSTANCE) is not a plain name of 1 to 64 "
					"letters, digits, '_', '-', '.' or '@', not starting "
					"with '.'");
			}
			EXPECT_TRUE(HasUnusablePlaces(problem, error));
			EXPECT_EQ(error, EINVAL);
			for (const char* place : {"/boot/beos/etc/app_signatures",
					"/boot/beos/system/boot/Netscript", "/boot/var/run",
					"/boot/var/run/1-2-x"})
				EXPECT_EQ(BootPath(place), "") << place;
			EXPECT_EQ(BootPath("/boot/var/log"),
				volume ? "/v/var/log" : "/boot/var/log");
		}
	}
}
