// Message ports: every application built on this platform receives
// flattened messages on a local datagram socket in the port folder, mode
// 0600, named so that its team and signature can be read from the name
// (see PortFolder.h).
#ifndef _LINUX_PORT_H
#define _LINUX_PORT_H

#include <OS.h>

#include <string>

#include "FileDescriptor.h"
#include "PortFolder.h"

class BLooper;
class BMessage;

namespace BPrivate {

class Dispatcher;
class PortFile;

class Port {
public:
	// Opens the port of this process's application; what arrives there is
	// posted to the looper. Fails with a message on standard error; a port
	// folder that is not safe to share ends the process (EX_CONFIG).
	Port(const char* signature, BLooper* looper, Dispatcher& dispatcher);
	// Closes the port: the roster sees the application quit.
	~Port();

private:
	Port(const Port&) = delete;
	Port& operator=(const Port&) = delete;

	// Binds the socket at a port name with a fresh nonce.
	bool Bind(PortName& name);
	void Receive();

	BLooper* fLooper;
	Dispatcher& fDispatcher;
	int fSocket;
	FileDescriptor fDirectory;
	std::string fName;
};

// Sends to a proven port. A sender of another user than the receiver's
// (root aside) is refused.
status_t SendToPort(const PortFile& port, const BMessage& message);

}

#endif
