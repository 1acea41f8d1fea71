// A pid file: where a service that puts itself in the background writes
// the pid of the process it ends up as. Whoever can write the file names
// the service, so a process is believed named by it only when the file,
// and every folder on the way to it, can be trusted for that process's
// user (TrustedPath.h), and only for a process whose user ids are all that
// user. A file left behind when its process ended names whichever process
// gets the pid next, so it names a process only if that process was
// already running when the file was last written (PidFileHistory.h).
#pragma once

#include <string>
#include <sys/types.h>

#include "linux/host/TrustedPath.h"
#include "linux/process/Process.h"

namespace BPrivate {

struct PidFile {
	enum State {
		kNone,     // missing, or not to be read (said once)
		kEmpty,    // being written: it names nobody yet
		kNamed,    // it holds `pid`
	};

	// Reads the file at `path`, through no link. A file that cannot be
	// trusted or read, or holds no pid, is said once.
	static PidFile Read(const std::string& path);

	// Whether it names the process, whose ids are `ids`: it holds its pid,
	// may be believed for its one user and is not older than the process;
	// when not, why is said once.
	bool Names(const Process& process, const UserIds& ids) const;

	State state = kNone;
	pid_t pid = -1;
	TrustedPath file;
};

}
