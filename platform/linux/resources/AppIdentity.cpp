/*
 * Maps an executable, has ReadResources parse its bytes and picks the signature and the flags out
 * of the result. ReadOwnIdentity opens the running program through /proc and passes the descriptor
 * to ReadIdentity, which takes the size for the mapping from fstat. The byte order that the parse
 * reports is then needed to decode the flags.
 */
#include "linux/resources/AppIdentity.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "linux/resources/ResourceReader.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

namespace {

const type_code kSignatureType = 'MIMS';
const type_code kFlagsType = 'APPF';


// The resources of the file, read where they lie: mapped, so that only the
// headers and the resources at the end are read from it.
status_t
ReadMapped(int fd, size_t size, std::vector<Resource>& resources,
	ByteOrder& order, std::string& error)
{
	// mmap refuses a length of zero, so an empty file is told apart here with a message of its
	// own.
	if (size == 0) {
		error = "empty file";
		return B_BAD_DATA;
	}
	if (size > kMaxResourceFileSize) {
		error = "file of " + std::to_string(size) + " bytes is larger than "
			"the " + std::to_string(kMaxResourceFileSize) + " read";
		return B_BAD_DATA;
	}
	void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
	if (bytes == MAP_FAILED) {
		error = strerror(errno);
		return B_IO_ERROR;
	}
	status_t status = ReadResources(static_cast<const uint8*>(bytes), size,
		resources, error, &order);
	munmap(bytes, size);
	return status;
}

}


status_t
ReadIdentity(int fd, AppIdentity& identity, std::string& problem)
{
	if (fstat(fd, &identity.executable) != 0) {
		problem = strerror(errno);
		return B_IO_ERROR;
	}
	std::vector<Resource> resources;
	ByteOrder order = kLittleEndian;
	status_t status = ReadMapped(fd,
		static_cast<size_t>(identity.executable.st_size), resources,
		order, problem);
	if (status != B_OK)
		return status;

	if (const Resource* resource = FindResource(resources, kSignatureType, 1)) {
		// Going through c_str() ends the signature at the first NUL: the four bytes "abc\0" give
		// "abc", which then compares equal to a plain C string.
		std::string signature(resource->data.begin(), resource->data.end());
		identity.signature = signature.c_str();
	}
	const Resource* flags = FindResource(resources, kFlagsType, 1);
	// A resource of any other size is passed over, and the flags keep their default.
	if (flags != nullptr && flags->data.size() == sizeof(uint32))
		identity.flags = Read32(flags->data.data(), order);
	return B_OK;
}


AppIdentity
ReadOwnIdentity(const char* signature, std::string& problem)
{
	AppIdentity identity;
	FileDescriptor file(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
	// Kept at once, since later calls may overwrite errno before the message is built.
	int openError = errno;
	std::string fault;
	status_t status = file.IsValid()
		? ReadIdentity(file.Get(), identity, fault) : B_IO_ERROR;
	if (!file.IsValid()) {
		problem = std::string("cannot read this program's executable: ")
			+ strerror(openError);
	} else if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
		problem = "the resources of this program's executable cannot be "
			"read: " + fault;
	} else if (!identity.signature.empty() && signature != nullptr
		&& identity.signature != signature) {
		// The mismatch is only reported: the identity returned still holds the executable's own
		// signature.
		problem = "the executable's signature \"" + identity.signature
			+ "\" is not the application's \"" + signature + "\"; \""
			+ signature + "\" is registered";
	}
	return identity;
}

}
