/*
 * Settles the target path and mode first, then writes, sets the mode, syncs, closes and renames,
 * in that order, so that the new name appears once the contents are complete. The first step that
 * fails is remembered with its errno, and a shared exit reports it and removes the temporary file.
 */
#include "ReplaceFile.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BPrivate {

namespace {

std::string
Failure(const std::string& what, const std::string& path, int failure)
{
	return "cannot " + what + " " + path + ": " + strerror(failure);
}


mode_t
NewFileMode()
{
	// umask tells the mask only by setting another, so the old one is put back at once.
	mode_t mask = umask(0);
	umask(mask);
	return 0666 & ~mask;
}


status_t
WriteAll(int fd, const std::vector<uint8>& bytes)
{
	size_t done = 0;
	while (done < bytes.size()) {
		ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0) {
			// A write of zero bytes sets no errno, yet the caller reports it.
			if (count == 0)
				errno = EIO;
			return B_IO_ERROR;
		}
		done += static_cast<size_t>(count);
	}
	return B_OK;
}

}


status_t
ReplaceFile(const std::string& path, const std::vector<uint8>& bytes,
	std::string& error)
{
	std::string target = path;
	mode_t mode = NewFileMode();
	struct stat st;
	int examined = stat(path.c_str(), &st) == 0 ? 0 : errno;
	if (examined == 0) {
		char resolved[PATH_MAX];
		if (realpath(path.c_str(), resolved) == nullptr) {
			int failure = errno;
			error = Failure("resolve", path, failure);
			return B_IO_ERROR;
		}
		// Renaming over a symbolic link would replace the link and not the file it leads to.
		target = resolved;
		mode = st.st_mode & 07777;
	} else if (examined != ENOENT) {
		error = Failure("examine", path, examined);
		return B_IO_ERROR;
	}

	size_t slash = target.rfind('/');
	std::string folder = slash == std::string::npos
		? std::string() : target.substr(0, slash + 1);
	std::string base = target.substr(folder.size());
	std::string temporary = folder + "." + base + ".XXXXXX";
	// Fills in the X's in place. The shared folder matters because rename cannot cross file
	// systems.
	int fd = mkstemp(temporary.data());
	if (fd < 0) {
		int failure = errno;
		error = Failure("create a temporary file for", target, failure);
		return B_IO_ERROR;
	}

	const char* step = nullptr;
	int failure = 0;
	if (WriteAll(fd, bytes) != B_OK)
		step = "write";
	else if (fchmod(fd, mode) != 0)
		step = "set the mode of";
	else if (fsync(fd) != 0)
		step = "flush";
	// Saved before close can overwrite it.
	if (step != nullptr)
		failure = errno;
	// A failed close may have lost what was written.
	if (close(fd) != 0 && step == nullptr) {
		step = "close";
		failure = errno;
	}
	if (step == nullptr && rename(temporary.c_str(), target.c_str()) != 0) {
		step = "rename into place";
		failure = errno;
	}
	if (step != nullptr) {
		error = Failure(step, temporary, failure);
		if (unlink(temporary.c_str()) != 0)
			error += " (left behind)";
		return B_IO_ERROR;
	}
	return B_OK;
}

}
