// Which applications run. Two kinds are known:
// - applications built on this platform, each with a message port: a
//   socket file in the boot volume's var/run, named after its team, the
//   team's start time and its signature;
// - other programs whose executable the signature table names: the file
//   beos/etc/app_signatures in the boot volume, "signature absolute-path"
//   per line.
#ifndef _LINUX_REGISTRY_H
#define _LINUX_REGISTRY_H

#include <OS.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace BPrivate {

struct Application {
	team_id team = -1;
	uint64 startTime = 0;
	std::string signature;
	bool hasPort = false;
};

std::string PortDirectory();
// Creates the port folder when it is missing. Like /tmp, it is open to
// every user's applications; the sticky bit keeps them from removing each
// other's ports.
bool MakePortDirectory();
std::string PortFileName(const Application& application);
// Reads team, start time and signature back from a port file's name.
bool ParsePortFileName(const std::string& name, Application& application);
// Whether the application named by a port file still runs.
bool IsLive(const Application& application);

class SignatureTable {
public:
	static std::string Path();
	// The table as the file now holds it; re-read when the file changes.
	// Lines that cannot be read are reported once on standard error.
	static std::shared_ptr<const SignatureTable> Current();

	bool IsEmpty() const { return fEntries.empty(); }
	// The signature of a resolved executable path, or null.
	const std::string* SignatureFor(const std::string& executable) const;

	void Parse(const std::string& text, const std::string& fileName);

private:
	std::vector<std::pair<std::string, std::string>> fEntries;
};

// A program that the table names, launched by running that executable (a
// child forked from it that has not run anything new is not one).
bool FindTableApplication(pid_t pid, const SignatureTable& table,
	Application& application);

// Every running application of both kinds.
std::vector<Application> RunningApplications();
bool FindApplication(team_id team, Application& application);
team_id FindTeam(const char* signature);

}

#endif
