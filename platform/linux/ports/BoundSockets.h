// Which files local sockets are bound to, as the kernel's socket
// diagnostics (sock_diag) report them, each socket known by its inode (as
// /proc/PID/fd shows it: "socket:[INODE]"). The kernel finds a socket by
// its inode by walking all of them: a query costs what a list of every
// socket does, less the copying, so many sockets are best learnt of from
// one list.
#pragma once

#include <OS.h>

#include <functional>
#include <string>

#include "linux/support/FileDescriptor.h"

namespace BPrivate {

struct BoundFile {
	uint32 inode = 0;
	// As the kernel names devices inside: major << 20 | minor.
	uint32 device = 0;
	std::string path;  // as it was bound
};

class BoundSockets {
public:
	// Opens the diagnostics socket; errno says why when it cannot be.
	BoundSockets();

	bool IsValid() const { return fDiagnostics.IsValid(); }

	// The file that the socket is bound to; false when it is bound to
	// none, is gone, or the kernel does not say.
	bool Query(uint32 socket, BoundFile& file);
	// Every local socket there is, with the file it is bound to (null for
	// one bound to none), one at a time; false when the list could not be
	// read to its end.
	bool List(const std::function<void(uint32 socket, const BoundFile* file)>&
		each);

private:
	void Open();
	bool Request(uint32 socket, bool all);
	bool ReadList(
		const std::function<void(uint32 socket, const BoundFile* file)>& each);

	FileDescriptor fDiagnostics;
};

}
