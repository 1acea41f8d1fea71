#include "linux/ports/BoundSockets.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <string.h>
#include <sys/socket.h>
#include <vector>

namespace BPrivate {

namespace {

// The attribute after one that RTA_OK accepted, and what is left after
// it: RTA_NEXT's step, in the signed length RTA_OK takes.
const rtattr*
NextAttribute(const rtattr* attribute, int& left)
{
	int step = static_cast<int>(RTA_ALIGN(attribute->rta_len));
	left -= step;
	return reinterpret_cast<const rtattr*>(
		reinterpret_cast<const char*>(attribute) + step);
}


// What one report says of a socket: its inode, and whether it is bound to
// a file (both the file and the name it was bound under are reported).
bool
ParseReport(const nlmsghdr* header, uint32& socket, BoundFile& file,
	bool& bound)
{
	if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
		|| header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
		return false;
	const unix_diag_msg* message
		= static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
	socket = message->udiag_ino;
	// No more than the message holds, as its length was checked.
	int left = static_cast<int>(header->nlmsg_len
		- NLMSG_LENGTH(sizeof(*message)));
	bool haveFile = false, haveName = false;
	for (const rtattr* attribute = reinterpret_cast<const rtattr*>(message + 1);
			RTA_OK(attribute, left);
			attribute = NextAttribute(attribute, left)) {
		const char* data = static_cast<const char*>(RTA_DATA(attribute));
		size_t payload = RTA_PAYLOAD(attribute);
		if (attribute->rta_type == UNIX_DIAG_VFS
			&& payload >= sizeof(unix_diag_vfs)) {
			unix_diag_vfs vfs;
			memcpy(&vfs, data, sizeof(vfs));
			file.inode = vfs.udiag_vfs_ino;
			file.device = vfs.udiag_vfs_dev;
			haveFile = true;
		} else if (attribute->rta_type == UNIX_DIAG_NAME) {
			file.path.assign(data, strnlen(data, payload));
			haveName = true;
		}
	}
	bound = haveFile && haveName;
	return true;
}

}


BoundSockets::BoundSockets()
{
	Open();
}


void
BoundSockets::Open()
{
	fDiagnostics = FileDescriptor(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC,
		NETLINK_SOCK_DIAG));
}


bool
BoundSockets::Request(uint32 socket, bool all)
{
	struct {
		nlmsghdr header;
		unix_diag_req request;
	} query = {};
	query.header.nlmsg_len = sizeof(query);
	query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
	query.header.nlmsg_flags = NLM_F_REQUEST | (all ? NLM_F_DUMP : 0);
	query.request.sdiag_family = AF_UNIX;
	query.request.udiag_states = ~0u;
	query.request.udiag_ino = socket;
	query.request.udiag_show = UDIAG_SHOW_VFS | UDIAG_SHOW_NAME;
	// Both halves all ones mean that no cookie is compared, so the inode alone picks the socket.
	query.request.udiag_cookie[0] = ~0u;
	query.request.udiag_cookie[1] = ~0u;
	return send(fDiagnostics.Get(), &query, sizeof(query), 0) == sizeof(query);
}


bool
BoundSockets::Query(uint32 socket, BoundFile& file)
{
	if (!Request(socket, false))
		return false;
	alignas(nlmsghdr) char buffer[1024];
	ssize_t size = recv(fDiagnostics.Get(), buffer, sizeof(buffer), 0);
	if (size <= 0)
		return false;
	const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(buffer);
	uint32 reported;
	bool bound = false;
	// The order matters: `reported` is set only once the parser succeeds. `file` may have been
	// changed even when the result is false.
	return NLMSG_OK(header, static_cast<size_t>(size))
		&& ParseReport(header, reported, file, bound) && reported == socket
		&& bound;
}


bool
BoundSockets::List(
	const std::function<void(uint32 socket, const BoundFile* file)>& each)
{
	if (ReadList(each))
		return true;
	// What is left of the list is not to be taken for a query's answer.
	Open();
	return false;
}


bool
BoundSockets::ReadList(
	const std::function<void(uint32 socket, const BoundFile* file)>& each)
{
	if (!Request(0, true))
		return false;
	// The kernel fills no part of a list larger than this.
	std::vector<char> buffer(32768);
	// A dump spans several datagrams, each with several reports; only NLMSG_DONE proves it
	// complete. On failure, `each` may already have seen part of the list.
	for (;;) {
		iovec data = {buffer.data(), buffer.size()};
		msghdr received = {};
		received.msg_iov = &data;
		received.msg_iovlen = 1;
		ssize_t size = recvmsg(fDiagnostics.Get(), &received, 0);
		if (size < 0 && errno == EINTR)
			continue;
		if (size <= 0 || (received.msg_flags & MSG_TRUNC) != 0)
			return false;
		size_t left = static_cast<size_t>(size);
		for (const nlmsghdr* header
				= reinterpret_cast<const nlmsghdr*>(buffer.data());
				NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
			if (header->nlmsg_type == NLMSG_DONE)
				return true;
			uint32 socket;
			BoundFile file;
			bool bound = false;
			if (!ParseReport(header, socket, file, bound))
				return false;
			// `file` lives for this call only, so `each` must copy what it keeps.
			each(socket, bound ? &file : nullptr);
		}
	}
}

}
