// Message ports: every application built on this platform receives
// flattened messages on a local datagram socket in the port folder, mode
// 0600, named so that its team and signature can be read from the name
// (see PortFolder.h).
#pragma once

#include <OS.h>

#include <string>

#include "linux/loop/Dispatcher.h"
#include "linux/ports/PortFolder.h"
#include "linux/support/FileDescriptor.h"

class BLooper;
class BMessage;

namespace BPrivate {

class MessageQueue;
class PortFile;

class Port {
public:
	// Opens the port of this process's application; what arrives there is
	// queued for the looper, as long as its queue has room (see
	// MessageQueue.h). A port that cannot be opened ends the process with
	// one line on standard error (see Fatal.h).
	Port(const char* signature, BLooper* looper, Dispatcher& dispatcher);
	// Closes the port: the roster sees the application quit.
	~Port();

	// Takes the port's file away, as when the process ends without its
	// application's destruction (exit); the socket stays until then.
	void RemoveFile() const;

private:
	Port(const Port&) = delete;
	Port& operator=(const Port&) = delete;

	// Binds the socket at a port name with a fresh nonce.
	bool Bind(PortName& name, std::string& problem);
	// Waits on the socket (again); false when it cannot, errno set.
	bool Listen();
	void Receive();

	MessageQueue& fQueue;
	Dispatcher& fDispatcher;
	FileDescriptor fFolder;
	std::string fName;
	FileDescriptor fSocket;
	Dispatcher::Source fSource;
};

// Sends to a proven port. A sender of another user than the receiver's
// (root aside) is refused.
status_t SendToPort(const PortFile& port, const BMessage& message);

}
