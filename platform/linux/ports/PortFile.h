// A port file proved to be what its name claims. The port folder is shared
// by every user, so a name alone proves nothing: the file must be a socket
// (not a link to one), belong to the user of the process it names, that
// process must run with the named start time, and it must hold that very
// socket open. Only ports of this process's user and of root are looked
// at: other users' applications are not this process's to address.
#pragma once

#include <OS.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linux/ports/PortFolder.h"
#include "linux/process/Process.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

class PortFile {
public:
	// What the proof of a port file found.
	struct Proof {
		// Null when the file is not what its name claims.
		std::unique_ptr<PortFile> port;
		// Whether it could not be checked for want of descriptors.
		bool shortage = false;
	};
	// The ports in the folder (each an O_PATH descriptor) under these
	// names, in their order. They are proven together, so that many cost
	// about what one does: each process named is opened and its
	// descriptors read once, and the files that sockets are bound to are
	// learnt from one list of them all.
	static std::vector<Proof> Prove(int folder,
		const std::vector<std::string>& fileNames);
	// Whether the file, just made, is the port of a process that ended
	// before it could be proven: a lone socket (one link, not a link to
	// one) of a user seen here, in the name of a process that no longer
	// runs. Such a port's application launched and quit.
	static bool IsPortOfEndedProcess(int folder,
		const std::string& fileName);
	// The proven ports whose names are wanted, from the port folder;
	// `shortage`, when given, says whether one could not be checked for want
	// of descriptors.
	static std::vector<std::unique_ptr<PortFile>> Find(
		const std::function<bool(const PortName&)>& wanted,
		bool* shortage = nullptr);

	const PortName& Name() const { return fName; }
	const std::shared_ptr<Process>& Owner() const { return fProcess; }

	// Sends one datagram to exactly the socket that was proven.
	status_t Send(const void* data, size_t size) const;

private:
	PortFile(const PortName& name, FileDescriptor file,
		std::shared_ptr<Process> process);

	PortName fName;
	FileDescriptor fFile;
	std::shared_ptr<Process> fProcess;
};

}
