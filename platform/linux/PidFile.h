// A pid file: where a service that puts itself in the background writes
// the pid of the process it ends up as. Whoever can write the file names
// the service, so a process is believed named by it only when the file
// belongs to root or to that process's user and nobody else may write it.
#ifndef _LINUX_PID_FILE_H
#define _LINUX_PID_FILE_H

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace BPrivate {

struct PidFile {
	enum State {
		kNone,     // missing, or not to be read (said once)
		kEmpty,    // being written: it names nobody yet
		kNamed,    // it holds `pid`
	};

	// Reads the file at `path`, not through a link at its end. A file that
	// cannot be read, is no plain file or holds no pid is said once.
	static PidFile Read(const std::string& path);

	// Whether it names the process, of the user `user`: it holds its pid
	// and may be believed for that user; when not, why is said once.
	bool Names(pid_t process, uid_t user) const;

	State state = kNone;
	pid_t pid = -1;
	std::string path;
	struct stat file = {};
};

}

#endif
