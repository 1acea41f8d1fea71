#include "linux/ports/PortFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "linux/ports/BoundSockets.h"
#include "linux/process/Visibility.h"
#include "linux/support/Descriptors.h"

namespace BPrivate {

namespace {

// Up to this many sockets are asked after one by one; more are looked up
// in one list of every socket, which costs about what a few queries do.
const size_t kMostQueried = 8;


// A port file that is what its name claims so far: a socket of a user
// seen here.
struct Candidate {
	size_t index;  // among the names asked for
	PortName name;
	FileDescriptor file;
	struct stat st;
};


// A process that candidates name, and the sockets that it holds, in the
// order of its descriptors.
struct NamedProcess {
	std::shared_ptr<Process> process;
	std::vector<Candidate*> candidates;
	std::vector<uint32> sockets;
};


// Whether the candidate's file belongs to the process's user, as seen
// here.
bool
IsOwnedBy(const Candidate& candidate, const UserIds& ids)
{
	return ids.effectiveUid == candidate.st.st_uid && IsVisibleProcess(ids);
}


// The sockets that the process holds, in the order of its descriptors;
// false when its descriptors cannot be read, with errno saying why.
bool
ReadSockets(const Process& process, std::vector<uint32>& sockets)
{
	FileDescriptor descriptors = process.OpenFile("fd",
		O_RDONLY | O_DIRECTORY);
	if (!descriptors.IsValid())
		return false;
	int copy = fcntl(descriptors.Get(), F_DUPFD_CLOEXEC, 0);
	DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
	if (dir == nullptr) {
		int error = errno;
		if (copy >= 0)
			close(copy);
		errno = error;
		return false;
	}
	while (dirent* entry = readdir(dir)) {
		char link[64];
		ssize_t length = readlinkat(dirfd(dir), entry->d_name, link,
			sizeof(link) - 1);
		if (length <= 0)
			continue;
		link[length] = '\0';
		unsigned long socket;
		char end;
		if (sscanf(link, "socket:[%lu%c", &socket, &end) == 2 && end == ']'
			&& socket <= UINT32_MAX)
			sockets.push_back(static_cast<uint32>(socket));
	}
	closedir(dir);
	return true;
}


typedef std::pair<uint32, uint32> FileKey;  // inode, device

struct FileKeyHash {
	size_t operator()(const FileKey& key) const
	{
		return std::hash<uint64>()(uint64(key.first) << 32 | key.second);
	}
};


// The file as the socket report names it: the kernel gives the inode in
// 32 bits and names devices major << 20 | minor inside.
FileKey
KeyOf(const struct stat& st)
{
	return FileKey(static_cast<uint32>(st.st_ino),
		major(st.st_dev) << 20 | minor(st.st_dev));
}


// The files that the sockets held are bound to, of those in `wanted`:
// looked up in one list of every socket when there are many, and asked
// after one by one when there are few or the list missed them (sockets
// made or closed while it was read can be).
void
FindBoundFiles(BoundSockets& diagnostics,
	const std::unordered_set<uint32>& held,
	const std::unordered_set<FileKey, FileKeyHash>& wanted,
	std::unordered_map<uint32, BoundFile>& bound)
{
	std::unordered_set<uint32> known;
	if (held.size() > kMostQueried) {
		diagnostics.List([&](uint32 socket, const BoundFile* file) {
			if (held.count(socket) == 0)
				return;
			known.insert(socket);
			if (file != nullptr
				&& wanted.count(FileKey(file->inode, file->device)) != 0)
				bound.emplace(socket, *file);
		});
	}
	for (uint32 socket : held) {
		BoundFile file;
		if (known.count(socket) == 0 && diagnostics.Query(socket, file)
			&& wanted.count(FileKey(file.inode, file.device)) != 0)
			bound.emplace(socket, std::move(file));
	}
}


// Whether the path was bound under this name: a hard link to someone's
// port under another name is not that port.
bool
IsBoundAs(const std::string& path, const std::string& fileName)
{
	size_t slash = path.rfind('/');
	return path.compare(slash == std::string::npos ? 0 : slash + 1,
		std::string::npos, fileName) == 0;
}


// The processes that candidates name, by pid and start time.
typedef std::map<std::pair<team_id, uint64>, NamedProcess> NamedProcesses;

// Makes the candidate's proof the port of the process.
typedef std::function<void(Candidate& candidate,
	const std::shared_ptr<Process>& process)> Accept;


// Says in the proof whether a step failed for want of a descriptor.
void
Fail(PortFile::Proof& proof, int error)
{
	proof.shortage = IsDescriptorShortage(error);
}


void
FailAll(std::vector<PortFile::Proof>& proofs,
	const std::vector<Candidate*>& candidates, int error)
{
	for (const Candidate* candidate : candidates)
		Fail(proofs[candidate->index], error);
}


// The files under the names that are ports' names and sockets of a user
// seen here. O_PATH with O_NOFOLLOW opens a link itself, not what it points
// to; every check is made on the file that is later sent to.
std::vector<Candidate>
OpenCandidates(int folder, const std::vector<std::string>& fileNames,
	std::vector<PortFile::Proof>& proofs)
{
	std::vector<Candidate> candidates;
	for (size_t i = 0; i < fileNames.size(); i++) {
		Candidate candidate{i, {}, FileDescriptor(), {}};
		if (!ParsePortFileName(fileNames[i], candidate.name))
			continue;
		candidate.file = FileDescriptor(openat(folder, fileNames[i].c_str(),
			O_PATH | O_NOFOLLOW | O_CLOEXEC));
		if (!candidate.file.IsValid()
			|| fstat(candidate.file.Get(), &candidate.st) != 0) {
			Fail(proofs[i], errno);
			continue;
		}
		if (S_ISSOCK(candidate.st.st_mode) && IsVisibleUser(candidate.st.st_uid))
			candidates.push_back(std::move(candidate));
	}
	return candidates;
}


// Opens the process that the owner's candidates name and reads its
// sockets; whether candidates are left whose sockets are to be found. It
// must run with the named start time, as the file's user. Where another
// user's descriptors cannot be read, only root can have made a file of
// root's: such a file is accepted as it is.
bool
ReadOwner(const std::pair<team_id, uint64>& id, NamedProcess& owner,
	std::vector<PortFile::Proof>& proofs, const Accept& accept)
{
	owner.process = Process::Open(id.first, id.second);
	UserIds ids;
	if (owner.process == nullptr || !owner.process->ReadIds(ids)) {
		FailAll(proofs, owner.candidates, errno);
		owner.candidates.clear();
		return false;
	}
	std::erase_if(owner.candidates, [&ids](const Candidate* candidate) {
		return !IsOwnedBy(*candidate, ids);
	});
	if (owner.candidates.empty())
		return false;
	if (!ReadSockets(*owner.process, owner.sockets)) {
		int error = errno;
		for (Candidate* candidate : owner.candidates) {
			if (error == EACCES && candidate->st.st_uid == 0)
				accept(*candidate, owner.process);
			else
				Fail(proofs[candidate->index], error);
		}
		owner.candidates.clear();
		return false;
	}
	return true;
}


// Accepts the owner's candidates that are its ports: a file is the port of
// the process whose first socket bound to it, in the order of its
// descriptors, was bound under the port's name.
void
AcceptBound(NamedProcess& owner,
	const std::unordered_map<uint32, BoundFile>& bound,
	const std::vector<std::string>& fileNames, const Accept& accept)
{
	std::unordered_map<FileKey, const std::string*, FileKeyHash> first;
	for (uint32 socket : owner.sockets) {
		auto found = bound.find(socket);
		if (found != bound.end()) {
			first.emplace(FileKey(found->second.inode,
				found->second.device), &found->second.path);
		}
	}
	for (Candidate* candidate : owner.candidates) {
		auto found = first.find(KeyOf(candidate->st));
		if (found != first.end()
			&& IsBoundAs(*found->second, fileNames[candidate->index]))
			accept(*candidate, owner.process);
	}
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


std::vector<PortFile::Proof>
PortFile::Prove(int folder, const std::vector<std::string>& fileNames)
{
	std::vector<Proof> proofs(fileNames.size());
	Accept accept = [&proofs](Candidate& candidate,
			const std::shared_ptr<Process>& process) {
		proofs[candidate.index].port.reset(new PortFile(candidate.name,
			std::move(candidate.file), process));
	};
	std::vector<Candidate> candidates = OpenCandidates(folder, fileNames,
		proofs);

	// Then each process that they name, once.
	NamedProcesses owners;
	for (Candidate& candidate : candidates) {
		owners[{candidate.name.team, candidate.name.startTime}].candidates
			.push_back(&candidate);
	}
	std::unordered_set<uint32> held;
	std::unordered_set<FileKey, FileKeyHash> wanted;
	for (auto& [id, owner] : owners) {
		if (!ReadOwner(id, owner, proofs, accept))
			continue;
		held.insert(owner.sockets.begin(), owner.sockets.end());
		for (const Candidate* candidate : owner.candidates)
			wanted.insert(KeyOf(candidate->st));
	}
	if (wanted.empty())
		return proofs;

	BoundSockets diagnostics;
	if (!diagnostics.IsValid()) {
		int error = errno;
		for (auto& [id, owner] : owners)
			FailAll(proofs, owner.candidates, error);
		return proofs;
	}
	std::unordered_map<uint32, BoundFile> bound;
	FindBoundFiles(diagnostics, held, wanted, bound);
	for (auto& [id, owner] : owners)
		AcceptBound(owner, bound, fileNames, accept);
	return proofs;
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
	std::vector<std::string> fileNames;
	while (dirent* entry = readdir(dir)) {
		PortName name;
		if (ParsePortFileName(entry->d_name, name) && wanted(name))
			fileNames.push_back(entry->d_name);
	}
	closedir(dir);
	for (Proof& proof : Prove(folder.Get(), fileNames)) {
		if (proof.port != nullptr)
			ports.push_back(std::move(proof.port));
		else if (proof.shortage && shortage != nullptr)
			*shortage = true;
	}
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
