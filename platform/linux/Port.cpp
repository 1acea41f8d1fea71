/*
 * Receives messages as datagrams on a socket file in the port folder, and sends them to other
 * applications' sockets there. The constructor removes dead teams' files, binds and publishes its
 * own socket and then hands it to the dispatcher, which calls Receive; that checks the sender's
 * credentials before anything is unflattened and posted to the looper. SendToPort needs no Port
 * object: it opens its own folder descriptor and socket for each message and tries once, without
 * waiting.
 */
#include "Port.h"

#include <Looper.h>
#include <Message.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "Dispatcher.h"
#include "Proc.h"
#include "Registry.h"

namespace BPrivate {

namespace {

// Both ends rely on this limit: SendToPort refuses a larger message, and Receive has a buffer of
// this size and drops what does not fit.
const size_t kMaxMessageSize = 65536;


// Addresses a socket file through an open descriptor of its folder, so that
// no length of the boot volume's path can overflow the socket address.
bool
SocketAddress(int directory, const std::string& name, sockaddr_un& address)
{
	address = {};
	address.sun_family = AF_UNIX;
	int length = snprintf(address.sun_path, sizeof(address.sun_path),
		"/proc/self/fd/%d/%s", directory, name.c_str());
	// snprintf returns the length it needed, so a name that was cut shows as a length at or above
	// the size of sun_path and is refused.
	return length > 0 && static_cast<size_t>(length) < sizeof(address.sun_path);
}


// Ports of teams that have ended stay behind when a team crashes.
void
RemoveStalePorts(const std::string& directory)
{
	DIR* dir = opendir(directory.c_str());
	if (dir == nullptr)
		return;
	while (dirent* entry = readdir(dir)) {
		Application application;
		// Files whose names do not parse as a port's are left alone.
		if (ParsePortFileName(entry->d_name, application)
			&& !IsLive(application))
			unlinkat(dirfd(dir), entry->d_name, 0);
	}
	closedir(dir);
}

}


Port::Port(const char* signature, BLooper* looper, Dispatcher& dispatcher)
	:
	fLooper(looper),
	fDispatcher(dispatcher),
	fSocket(-1),
	fDirectory(-1)
{
	Application self;
	self.team = getpid();
	self.signature = signature;
	std::string directory = PortDirectory();
	// IsAlive also fills in the start time, before PortFileName uses the record. Returning here
	// leaves both descriptors at -1, so the destructor does nothing.
	if (!IsAlive(self.team, &self.startTime) || !MakePortDirectory()) {
		fprintf(stderr, "platform: cannot open a message port in %s: %s\n",
			directory.c_str(), strerror(errno));
		return;
	}
	RemoveStalePorts(directory);

	// O_PATH is enough for the *at calls and for the /proc/self/fd address; the folder is not read
	// through it.
	fDirectory = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
	fSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	int on = 1;
	// bind fails if the file exists, so the random part keeps a leftover of an earlier process
	// with the same pid out of the way.
	std::string temporary = "." + std::to_string(self.team) + "-"
		+ std::to_string(std::random_device()());
	fName = PortFileName(self);
	sockaddr_un address;
	// Bound under a hidden name, restricted, then renamed into view: the
	// port appears whole, already mode 0600.
	if (fDirectory < 0 || fSocket < 0
		|| setsockopt(fSocket, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0
		|| !SocketAddress(fDirectory, temporary, address)
		|| bind(fSocket, reinterpret_cast<sockaddr*>(&address),
			sizeof(address)) != 0
		|| fchmodat(fDirectory, temporary.c_str(), 0600, 0) != 0
		|| renameat(fDirectory, temporary.c_str(), fDirectory, fName.c_str())
			!= 0) {
		fprintf(stderr, "platform: cannot open a message port in %s: %s\n",
			directory.c_str(), strerror(errno));
		if (fDirectory >= 0)
			unlinkat(fDirectory, temporary.c_str(), 0);
		if (fSocket >= 0)
			close(fSocket);
		// Tells the destructor that no port was published or registered; it still closes
		// fDirectory.
		fSocket = -1;
		return;
	}
	fDispatcher.Add(fSocket, [this] { Receive(); });
}


Port::~Port()
{
	if (fSocket >= 0) {
		// The name goes first so that new senders no longer find the port; the dispatcher then
		// lets go of the descriptor before its number can be reused.
		unlinkat(fDirectory, fName.c_str(), 0);
		fDispatcher.Remove(fSocket);
		close(fSocket);
	}
	if (fDirectory >= 0)
		close(fDirectory);
}


void
Port::Receive()
{
	static thread_local std::vector<char> buffer(kMaxMessageSize);
	uid_t self = geteuid();
	// Takes everything that is queued. On the empty non-blocking socket recvmsg fails with EAGAIN,
	// which ends the loop; only an interrupted call is repeated.
	for (;;) {
		iovec data = {buffer.data(), buffer.size()};
		char control[CMSG_SPACE(sizeof(ucred))];
		msghdr header = {};
		header.msg_iov = &data;
		header.msg_iovlen = 1;
		header.msg_control = control;
		header.msg_controllen = sizeof(control);
		// MSG_TRUNC makes the call return the datagram's full length even when it was cut: 70000
		// bytes give 70000 although only 65536 are stored.
		ssize_t size = recvmsg(fSocket, &header, MSG_TRUNC | MSG_CMSG_CLOEXEC);
		if (size < 0) {
			if (errno == EINTR)
				continue;
			return;
		}

		// Filled in by the kernel because SO_PASSCRED is set. It points into control, so it holds
		// for this datagram only.
		const ucred* sender = nullptr;
		for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr;
				item = CMSG_NXTHDR(&header, item)) {
			if (item->cmsg_level == SOL_SOCKET
				&& item->cmsg_type == SCM_CREDENTIALS)
				sender = reinterpret_cast<const ucred*>(CMSG_DATA(item));
			else if (item->cmsg_level == SOL_SOCKET
				&& item->cmsg_type == SCM_RIGHTS) {
				// Nobody passes descriptors here; close what came anyway.
				int* fds = reinterpret_cast<int*>(CMSG_DATA(item));
				// cmsg_len includes the header: two descriptors leave 8 bytes after CMSG_LEN(0) is
				// taken off, and 8 / 4 = 2.
				size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
				for (size_t i = 0; i < count; i++)
					close(fds[i]);
			}
		}

		// Dropped without a word: other users' messages, cut or malformed
		// datagrams.
		if (sender == nullptr || (sender->uid != self && sender->uid != 0)
			|| (header.msg_flags & MSG_TRUNC) != 0
			|| static_cast<size_t>(size) > buffer.size())
			continue;
		BMessage message;
		if (message.Unflatten(buffer.data(), size) == B_OK)
			fLooper->PostMessage(&message);
	}
}


status_t
SendToPort(const Application& application, const BMessage& message)
{
	ssize_t size = message.FlattenedSize();
	if (size > static_cast<ssize_t>(kMaxMessageSize))
		return B_BAD_VALUE;
	std::vector<char> flat(size);
	if (message.Flatten(flat.data(), size) != B_OK)
		return B_BAD_VALUE;

	int directory = open(PortDirectory().c_str(),
		O_PATH | O_DIRECTORY | O_CLOEXEC);
	int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	sockaddr_un address;
	status_t status = B_OK;
	if (directory < 0 || fd < 0
		|| !SocketAddress(directory, PortFileName(application), address)) {
		status = B_BAD_PORT_ID;
	} else if (sendto(fd, flat.data(), flat.size(),
			MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
			sizeof(address)) < 0) {
		// The socket file's mode refuses other users with EACCES. A full queue gives EAGAIN, as
		// MSG_DONTWAIT forbids waiting; other errors, such as a missing file, count as no port.
		status = errno == EACCES || errno == EPERM ? B_NOT_ALLOWED
			: errno == EAGAIN ? B_WOULD_BLOCK : B_BAD_PORT_ID;
	}
	if (fd >= 0)
		close(fd);
	if (directory >= 0)
		close(directory);
	return status;
}

}
