#include "linux/ports/PortFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include "linux/process/Visibility.h"
#include "linux/support/Descriptors.h"

namespace BPrivate {

namespace {

struct BoundFile {
	uint32 inode = 0;
	uint32 device = 0;
	std::string path;  // as it was bound
};


// Asks the kernel which file a local socket is bound to, by the socket's
// inode (as /proc/PID/fd shows it: "socket:[INODE]").
bool
FindBoundFile(int diag, uint32 socketInode, BoundFile& file)
{
	struct {
		nlmsghdr header;
		unix_diag_req request;
	} query = {};
	query.header.nlmsg_len = sizeof(query);
	query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
	query.header.nlmsg_flags = NLM_F_REQUEST;
	query.request.sdiag_family = AF_UNIX;
	query.request.udiag_states = ~0u;
	query.request.udiag_ino = socketInode;
	query.request.udiag_show = UDIAG_SHOW_VFS | UDIAG_SHOW_NAME;
	query.request.udiag_cookie[0] = ~0u;
	query.request.udiag_cookie[1] = ~0u;
	if (send(diag, &query, sizeof(query), 0) != sizeof(query))
		return false;

	alignas(nlmsghdr) char buffer[1024];
	ssize_t size = recv(diag, buffer, sizeof(buffer), 0);
	if (size <= 0)
		return false;
	nlmsghdr* header = reinterpret_cast<nlmsghdr*>(buffer);
	if (!NLMSG_OK(header, static_cast<size_t>(size))
		|| header->nlmsg_type != SOCK_DIAG_BY_FAMILY
		|| header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
		return false;
	unix_diag_msg* message = static_cast<unix_diag_msg*>(NLMSG_DATA(header));
	if (message->udiag_ino != socketInode)
		return false;
	// No more than the buffer holds, as NLMSG_OK checked.
	int left = static_cast<int>(header->nlmsg_len
		- NLMSG_LENGTH(sizeof(*message)));
	bool haveFile = false, haveName = false;
	for (rtattr* attribute = reinterpret_cast<rtattr*>(message + 1);
			RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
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
	return haveFile && haveName;
}


// Whether the process has the socket bound to the file open, and bound it
// under this name: a hard link to someone's port under another name is not
// that port.
bool
HoldsSocket(const Process& process, const struct stat& file,
	const std::string& fileName)
{
	FileDescriptor descriptors = process.OpenFile("fd",
		O_RDONLY | O_DIRECTORY);
	if (!descriptors.IsValid()) {
		// Where another user's descriptors cannot be read, only root can
		// have made a file of root's.
		return errno == EACCES && file.st_uid == 0;
	}
	FileDescriptor diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC,
		NETLINK_SOCK_DIAG));
	DIR* dir = fdopendir(fcntl(descriptors.Get(), F_DUPFD_CLOEXEC, 0));
	if (!diag.IsValid() || dir == nullptr) {
		if (dir != nullptr)
			closedir(dir);
		return false;
	}
	// The kernel names devices major << 20 | minor inside, as the socket
	// report does.
	uint32 device = major(file.st_dev) << 20 | minor(file.st_dev);
	bool holds = false;
	while (dirent* entry = readdir(dir)) {
		char link[64];
		ssize_t length = readlinkat(dirfd(dir), entry->d_name, link,
			sizeof(link) - 1);
		if (length <= 0)
			continue;
		link[length] = '\0';
		unsigned long socketInode;
		char end;
		BoundFile bound;
		if (sscanf(link, "socket:[%lu%c", &socketInode, &end) == 2
			&& end == ']' && socketInode <= UINT32_MAX
			&& FindBoundFile(diag.Get(), static_cast<uint32>(socketInode),
				bound)
			&& bound.inode == static_cast<uint32>(file.st_ino)
			&& bound.device == device) {
			size_t slash = bound.path.rfind('/');
			holds = bound.path.compare(slash == std::string::npos ? 0
				: slash + 1, std::string::npos, fileName) == 0;
			break;
		}
	}
	closedir(dir);
	return holds;
}

}


PortFile::PortFile(const PortName& name, FileDescriptor file,
	std::shared_ptr<Process> process)
	:
	fName(name),
	fFile(std::move(file)),
	fProcess(std::move(process))
{
}


std::unique_ptr<PortFile>
PortFile::Open(int folder, const std::string& fileName)
{
	PortName name;
	if (!ParsePortFileName(fileName, name))
		return nullptr;
	// O_PATH with O_NOFOLLOW opens a link itself, not what it points to;
	// every check below is made on the file that is later sent to.
	FileDescriptor file(openat(folder, fileName.c_str(),
		O_PATH | O_NOFOLLOW | O_CLOEXEC));
	struct stat st;
	if (!file.IsValid() || fstat(file.Get(), &st) != 0 || !S_ISSOCK(st.st_mode)
		|| !IsVisibleUser(st.st_uid))
		return nullptr;
	std::shared_ptr<Process> process = Process::Open(name.team,
		name.startTime);
	ProcessIds ids;
	if (process == nullptr || !process->ReadIds(ids)
		|| ids.effectiveUid != st.st_uid || !IsVisibleProcess(ids)
		|| !HoldsSocket(*process, st, fileName))
		return nullptr;
	return std::unique_ptr<PortFile>(new PortFile(name, std::move(file),
		std::move(process)));
}


bool
PortFile::IsPortOfEndedProcess(int folder, const std::string& fileName)
{
	PortName name;
	if (!ParsePortFileName(fileName, name))
		return false;
	FileDescriptor file(openat(folder, fileName.c_str(),
		O_PATH | O_NOFOLLOW | O_CLOEXEC));
	struct stat st;
	if (!file.IsValid() || fstat(file.Get(), &st) != 0 || !S_ISSOCK(st.st_mode)
		|| st.st_nlink != 1 || !IsVisibleUser(st.st_uid))
		return false;
	// Nobody holds it any more: a socket that some process still has bound
	// (reached through another name) takes the connection.
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d",
		file.Get());
	FileDescriptor probe(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	if (!probe.IsValid() || connect(probe.Get(),
			reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
		|| errno != ECONNREFUSED)
		return false;
	// Running out of descriptors is no proof of an end.
	return Process::Open(name.team, name.startTime) == nullptr
		&& errno == ESRCH;
}


std::vector<std::unique_ptr<PortFile>>
PortFile::Find(const std::function<bool(const PortName&)>& wanted,
	bool* shortage)
{
	std::vector<std::unique_ptr<PortFile>> ports;
	std::string problem;
	FileDescriptor folder = OpenPortFolder(false, problem);
	if (!folder.IsValid())
		return ports;
	DIR* dir = fdopendir(openat(folder.Get(), ".",
		O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	if (dir == nullptr)
		return ports;
	while (dirent* entry = readdir(dir)) {
		PortName name;
		if (!ParsePortFileName(entry->d_name, name) || !wanted(name))
			continue;
		errno = 0;
		if (std::unique_ptr<PortFile> port = Open(folder.Get(), entry->d_name))
			ports.push_back(std::move(port));
		else if (IsDescriptorShortage(errno) && shortage != nullptr)
			*shortage = true;
	}
	closedir(dir);
	return ports;
}


status_t
PortFile::Send(const void* data, size_t size) const
{
	// The proven file, reached through this process's descriptor of it.
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d",
		fFile.Get());
	FileDescriptor fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	if (!fd.IsValid())
		return B_BAD_PORT_ID;
	if (sendto(fd.Get(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL,
			reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
		return errno == EACCES || errno == EPERM ? B_NOT_ALLOWED
			: errno == EAGAIN ? B_WOULD_BLOCK : B_BAD_PORT_ID;
	}
	return B_OK;
}

}
