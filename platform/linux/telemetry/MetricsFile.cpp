#include "linux/telemetry/MetricsFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/host/BootVolume.h"
#include "linux/host/TrustedPath.h"
#include "linux/support/SayOnce.h"
#include "linux/support/Warn.h"

namespace BPrivate {

std::string
MetricsFolderPath()
{
	if (HasEmulatedBootVolume())
		return BootPath("/boot/var/metrics");
	if (geteuid() == 0)
		return "/run/varnock-metrics";
	const char* runtime = getenv("XDG_RUNTIME_DIR");
	if (runtime == nullptr || runtime[0] != '/')
		return std::string();
	return std::string(runtime) + "/varnock-metrics";
}


std::string
MetricsFileName(const std::string& instance)
{
	return instance.empty() ? "varnock.prom" : "varnock@" + instance + ".prom";
}


namespace {

// The process's umask, from /proc, which reads it without changing it for
// the process's other threads; all bits when it cannot be read.
mode_t
ProcessUmask()
{
	FILE* status = fopen("/proc/self/status", "re");
	if (status == nullptr)
		return 0777;
	char line[256];
	unsigned int mask = 0777;
	while (fgets(line, sizeof(line), status) != nullptr) {
		if (sscanf(line, "Umask: %o", &mask) == 1)
			break;
	}
	fclose(status);
	return static_cast<mode_t>(mask);
}

}


MetricsFile::MetricsFile(const std::string& instance)
	:
	fName(MetricsFileName(instance))
{
}


bool
MetricsFile::OpenFolder()
{
	if (fFolder.IsValid())
		return true;
	if (fRefused)
		return false;
	std::string path = MetricsFolderPath();
	if (path.empty()) {
		fRefused = true;
		SayOnce("XDG_RUNTIME_DIR is unset or not an absolute path, "
			"and a user other than root keeps its metrics there; no metrics "
			"are written");
		return false;
	}
	TrustedPath folder = TrustedPath::Open(path, TrustedPath::kFolder, 0755);
	std::string problem = folder.error != 0 && folder.fault.empty()
		? "the metrics folder " + path + " cannot be opened: "
			+ strerror(folder.error)
		: folder.Describe("the metrics folder", geteuid());
	// Others could put a file there that would be read as an instance's.
	if (problem.empty() && (folder.status.st_mode & 022) != 0)
		problem = "the metrics folder " + folder.path + " may be written by "
			"others than its owner";
	if (!problem.empty()) {
		fRefused = true;
		SayOnce(problem + "; no metrics are written");
		return false;
	}
	fPath = folder.path + "/" + fName;
	fFolder = std::move(folder.descriptor);
	fTemporary = "." + fName + "." + std::to_string(getpid()) + ".tmp";
	fNeedsMode = (ProcessUmask() & 0644) != 0;
	return true;
}


int
MetricsFile::Replace(const std::string& text)
{
	int file = OpenTemporary();
	int error = file < 0 ? errno : WriteText(file, text, fHasSpare);
	// A file system may say only at close that a write failed.
	if (file >= 0 && close(file) != 0 && error == 0 && errno != EINTR)
		error = errno;
	if (error == 0)
		error = PutInPlace();
	if (error != 0) {
		unlinkat(fFolder.Get(), fTemporary.c_str(), 0);
		fHasSpare = false;
	}
	return error;
}


// The file for the next version, at the temporary name: the version before
// last where an exchange left it there, written over in place, so that no
// file is freed at each sample (a file system that discards freed blocks
// waits for the disk there); a new one otherwise. -1 with errno set when
// it cannot be opened.
int
MetricsFile::OpenTemporary()
{
	int folder = fFolder.Get();
	const char* temporary = fTemporary.c_str();
	if (fHasSpare) {
		int file = openat(folder, temporary,
			O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
		if (file >= 0 || errno != ENOENT)
			return file;
		fHasSpare = false;
	}
	int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY
		| O_CLOEXEC;
	int file = openat(folder, temporary, flags, 0644);
	// One left by a process of the same pid that was killed as it wrote.
	if (file < 0 && errno == EEXIST && unlinkat(folder, temporary, 0) == 0)
		file = openat(folder, temporary, flags, 0644);
	// Readable by node_exporter whatever the umask.
	if (file < 0 || !fNeedsMode || fchmod(file, 0644) == 0)
		return file;
	int error = errno;
	close(file);
	errno = error;
	return -1;
}


// Writes the text from the file's start, cutting off what an earlier
// version left past it; the error, or 0.
int
MetricsFile::WriteText(int file, const std::string& text, bool cut)
{
	for (size_t done = 0; done < text.size();) {
		ssize_t written = pwrite(file, text.data() + done, text.size() - done,
			static_cast<off_t>(done));
		if (written < 0 && errno != EINTR)
			return errno;
		if (written > 0)
			done += static_cast<size_t>(written);
	}
	if (cut && ftruncate(file, static_cast<off_t>(text.size())) != 0)
		return errno;
	return 0;
}


// Puts the temporary file in place: exchanged with the version there, which
// is kept at the temporary name to be written over next; renamed over it
// where there is none of this process's or the file system cannot exchange.
int
MetricsFile::PutInPlace()
{
	int folder = fFolder.Get();
	if (fPublished && fExchanges) {
		if (renameat2(folder, fTemporary.c_str(), folder, fName.c_str(),
				RENAME_EXCHANGE) == 0) {
			fHasSpare = true;
			return 0;
		}
		// Gone from its place, or a file system that cannot exchange.
		if (errno == EINVAL)
			fExchanges = false;
		else if (errno != ENOENT)
			return errno;
	}
	if (renameat(folder, fTemporary.c_str(), folder, fName.c_str()) != 0)
		return errno;
	fHasSpare = false;
	return 0;
}


void
MetricsFile::SayWritten(int error)
{
	if ((error != 0) == fFailing)
		return;
	fFailing = error != 0;
	if (fFailing) {
		WarnErrno("the metrics file " + fPath + " cannot be written", error,
			"it is removed until it can");
	} else
		Warn("the metrics file " + fPath + " can be written again");
}


void
MetricsFile::Write(const std::string& text)
{
	if (!OpenFolder())
		return;
	int error = Replace(text);
	if (error != 0)
		unlinkat(fFolder.Get(), fName.c_str(), 0);
	fPublished = error == 0;
	fWritten = fWritten || error == 0;
	SayWritten(error);
}


void
MetricsFile::Remove()
{
	if (!fFolder.IsValid())
		return;
	if (fWritten)
		unlinkat(fFolder.Get(), fName.c_str(), 0);
	if (fHasSpare)
		unlinkat(fFolder.Get(), fTemporary.c_str(), 0);
}

}
