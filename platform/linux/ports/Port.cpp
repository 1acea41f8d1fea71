#include "linux/ports/Port.h"

#include <Looper.h>
#include <Message.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/un.h>
#include <sysexits.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <vector>

#include "kit/MessageQueue.h"
#include "linux/loop/Dispatcher.h"
#include "linux/ports/PortFile.h"
#include "linux/ports/PortFolder.h"
#include "linux/process/Proc.h"
#include "linux/process/Process.h"
#include "linux/support/Fatal.h"

namespace BPrivate {

namespace {

const size_t kMaxMessageSize = 65536;


// Ports of teams that have ended stay behind when a team crashes; only
// this user's own are cleared away. Each process named is looked for once,
// however many ports name it.
void
RemoveStalePorts(int folder)
{
	DIR* dir = fdopendir(openat(folder, ".", O_RDONLY | O_DIRECTORY
		| O_CLOEXEC));
	if (dir == nullptr)
		return;
	std::map<std::pair<team_id, uint64>, bool> ended;
	while (dirent* entry = readdir(dir)) {
		PortName name;
		struct stat st;
		if (!ParsePortFileName(entry->d_name, name)
			|| fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
			|| st.st_uid != geteuid())
			continue;
		auto [found, isNew] = ended.try_emplace({name.team, name.startTime},
			false);
		if (isNew) {
			found->second = Process::Open(name.team, name.startTime)
				== nullptr && errno == ESRCH;
		}
		if (found->second)
			unlinkat(folder, entry->d_name, 0);
	}
	closedir(dir);
}


// The sender's credentials among a datagram's control messages. Nobody
// passes descriptors here; those that came anyway are closed.
const ucred*
ReadControl(msghdr& header)
{
	const ucred* sender = nullptr;
	for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr;
			item = CMSG_NXTHDR(&header, item)) {
		if (item->cmsg_level == SOL_SOCKET
			&& item->cmsg_type == SCM_CREDENTIALS)
			sender = reinterpret_cast<const ucred*>(CMSG_DATA(item));
		else if (item->cmsg_level == SOL_SOCKET
			&& item->cmsg_type == SCM_RIGHTS) {
			int* fds = reinterpret_cast<int*>(CMSG_DATA(item));
			size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
			for (size_t i = 0; i < count; i++)
				close(fds[i]);
		}
	}
	return sender;
}


// Whether a datagram of `size` bytes is taken: it comes from this user or
// root, whole, and no longer than a message may be.
bool
IsTaken(const ucred* sender, uid_t self, const msghdr& header, ssize_t size)
{
	return sender != nullptr && (sender->uid == self || sender->uid == 0)
		&& (header.msg_flags & MSG_TRUNC) == 0
		&& static_cast<size_t>(size) <= kMaxMessageSize;
}


// This process's start time, which its port's name states.
bool
ReadOwnStartTime(uint64& startTime)
{
	FileDescriptor file(open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
	std::string text;
	StatLine stat;
	if (!file.IsValid())
		return false;
	if (!ReadWhole(file.Get(), text)) {
		// The read's error, not the close's.
		int error = errno;
		file.Reset();
		errno = error;
		return false;
	}
	if (!ParseStat(text, stat)) {
		errno = EINVAL;
		return false;
	}
	startTime = stat.startTime;
	return true;
}


// Addresses a socket file through an open descriptor of its folder, so that
// no length of the boot volume's path can overflow the socket address.
bool
SocketAddress(int folder, const std::string& name, sockaddr_un& address)
{
	address = {};
	address.sun_family = AF_UNIX;
	int length = snprintf(address.sun_path, sizeof(address.sun_path),
		"/proc/self/fd/%d/%s", folder, name.c_str());
	return length > 0 && static_cast<size_t>(length) < sizeof(address.sun_path);
}

}


Port::Port(const char* signature, BLooper* looper, Dispatcher& dispatcher)
	:
	fQueue(QueueOf(*looper)),
	fDispatcher(dispatcher)
{
	fFolder = OpenPortFolderToStart();
	std::string folder = PortFolderPath();
	uint64 startTime = 0;
	if (!ReadOwnStartTime(startTime)) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot read /proc/self/stat", error);
	}
	PortName self{getpid(), startTime, 0, signature};
	RemoveStalePorts(fFolder.Get());

	fSocket = FileDescriptor(socket(AF_UNIX,
		SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
	int on = 1;
	// The socket's mode goes to its file when it is bound: the port appears
	// whole, already mode 0600, under a name nobody could foresee.
	if (!fSocket.IsValid()
		|| setsockopt(fSocket.Get(), SOL_SOCKET, SO_PASSCRED, &on,
			sizeof(on)) != 0
		|| fchmod(fSocket.Get(), 0600) != 0) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot make a message port", error);
	}
	std::string problem;
	if (!Bind(self, problem))
		CannotStart(EX_CANTCREAT, "cannot open a message port in "
			+ folder + ": " + problem);
	// The file appeared a moment before the socket was bound to it: the
	// touch tells the roster that the port can now be proven.
	if (utimensat(fFolder.Get(), fName.c_str(), nullptr,
			AT_SYMLINK_NOFOLLOW) != 0) {
		int error = errno;
		RemoveFile();
		CannotStart(EX_OSERR, "cannot announce the message port", error);
	}
	fQueue.SetRoomHandler([this] { return Listen(); });
	if (!Listen()) {
		int error = errno;
		RemoveFile();
		CannotStart(EX_OSERR, "cannot wait on the message port", error);
	}
}


bool
Port::Bind(PortName& name, std::string& problem)
{
	// A name that is taken (whoever took it) is passed over for another.
	for (int attempt = 0; attempt < 8; attempt++) {
		if (getrandom(&name.nonce, sizeof(name.nonce), 0)
				!= sizeof(name.nonce)) {
			int error = errno;
			problem = std::string("no random nonce: ") + strerror(error);
			return false;
		}
		fName = PortFileName(name);
		sockaddr_un address;
		if (!SocketAddress(fFolder.Get(), fName, address)) {
			problem = "the port's name is too long";
			return false;
		}
		if (bind(fSocket.Get(), reinterpret_cast<sockaddr*>(&address),
				sizeof(address)) == 0)
			return true;
		int error = errno;
		if (error != EADDRINUSE) {
			problem = strerror(error);
			return false;
		}
	}
	problem = "every name tried is taken";
	return false;
}


Port::~Port()
{
	fQueue.SetRoomHandler(nullptr);
	RemoveFile();
}


void
Port::RemoveFile() const
{
	if (!fName.empty())
		unlinkat(fFolder.Get(), fName.c_str(), 0);
}


bool
Port::Listen()
{
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	fSource = fDispatcher.Add(fSocket.Get(), [this](uint32) { Receive(); });
	return fSource.IsValid();
}


void
Port::Receive()
{
	// Held for one batch only, and written only as far as each datagram
	// goes: no buffer stays behind after a flood.
	std::unique_ptr<char[]> buffer(new char[kMaxMessageSize]);
	uid_t self = geteuid();
	for (;;) {
		iovec data = {buffer.get(), kMaxMessageSize};
		char control[CMSG_SPACE(sizeof(ucred))];
		msghdr header = {};
		header.msg_iov = &data;
		header.msg_iovlen = 1;
		header.msg_control = control;
		header.msg_controllen = sizeof(control);
		ssize_t size = recvmsg(fSocket.Get(), &header, MSG_TRUNC | MSG_CMSG_CLOEXEC);
		if (size < 0) {
			if (errno == EINTR)
				continue;
			return;
		}

		// Dropped without a word: other users' messages, cut or malformed
		// datagrams.
		const ucred* sender = ReadControl(header);
		if (!IsTaken(sender, self, header, size))
			continue;
		auto message = std::make_unique<BMessage>();
		if (message->Unflatten(buffer.get(), size) != B_OK)
			continue;
		if (!fQueue.AddArrived(std::move(message), static_cast<size_t>(size))) {
			// What comes meanwhile waits in the socket until the loop has
			// made room and listens again.
			fSource.Reset();
			return;
		}
	}
}


status_t
SendToPort(const PortFile& port, const BMessage& message)
{
	ssize_t size = message.FlattenedSize();
	if (size > static_cast<ssize_t>(kMaxMessageSize))
		return B_BAD_VALUE;
	std::vector<char> flat(static_cast<size_t>(size));
	if (message.Flatten(flat.data(), size) != B_OK)
		return B_BAD_VALUE;
	return port.Send(flat.data(), flat.size());
}

}
