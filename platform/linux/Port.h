// Message ports: every application built on this platform receives
// flattened messages on a local datagram socket in the boot volume's
// var/run, mode 0600, named so that its team and signature can be read
// from the name (see Registry.h).
#ifndef _LINUX_PORT_H
#define _LINUX_PORT_H

#include <OS.h>

#include <string>

class BLooper;
class BMessage;

namespace BPrivate {

class Dispatcher;
struct Application;

class Port {
public:
	// Opens the port of this process's application; what arrives there is
	// posted to the looper. Fails with a message on standard error.
	Port(const char* signature, BLooper* looper, Dispatcher& dispatcher);
	// Closes the port: the roster sees the application quit.
	~Port();

private:
	Port(const Port&) = delete;
	Port& operator=(const Port&) = delete;

	void Receive();

	BLooper* fLooper;
	Dispatcher& fDispatcher;
	int fSocket;
	int fDirectory;
	std::string fName;
};

// Sends to the port of a running application. A sender of another user
// than the receiver's (root aside) is refused.
status_t SendToPort(const Application& application, const BMessage& message);

}

#endif
