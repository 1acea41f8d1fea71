// The file of this process's metrics, in the folder that all instances
// share and node_exporter's textfile collector reads: /run/varnock-metrics
// for root and $XDG_RUNTIME_DIR/varnock-metrics for another user on the
// host, VOLUME/var/metrics in a boot volume; varnock.prom, or
// varnock@NAME.prom for an instance. Each version is written whole to a
// file at a temporary name in that folder and exchanged with the one in
// place, so that a reader that opens it finds no half of one; the one
// taken out is written over with the next version, so that no file is
// freed at each sample. A folder that cannot be trusted is said once and
// nothing is written; a version that cannot be written is said once, and
// the file is removed until one can, so that nobody reads old figures as
// current.
#pragma once

#include <string>

#include "linux/support/FileDescriptor.h"

namespace BPrivate {

// The folder; empty for a user without an absolute XDG_RUNTIME_DIR.
std::string MetricsFolderPath();
std::string MetricsFileName(const std::string& instance);

class MetricsFile {
public:
	explicit MetricsFile(const std::string& instance);

	// Whether a file can be written at all: false once its folder has
	// been refused, which is said once.
	bool IsWritable() { return OpenFolder(); }
	void Write(const std::string& text);
	// Removes the file, when this process wrote it.
	void Remove();

private:
	bool OpenFolder();
	// The error of the call that failed, or 0.
	int Replace(const std::string& text);
	int OpenTemporary();
	static int WriteText(int file, const std::string& text, bool cut);
	int PutInPlace();
	void SayWritten(int error);

	std::string fName;
	std::string fPath;
	// This process's temporary file in the folder, and whether the umask
	// takes bits of its mode that must be given back.
	std::string fTemporary;
	bool fNeedsMode = true;
	// Whether the temporary name holds the version before last, and the
	// file's name this process's last version.
	bool fHasSpare = false;
	bool fPublished = false;
	// Whether the folder's file system exchanges two names.
	bool fExchanges = true;
	FileDescriptor fFolder;
	bool fRefused = false;
	bool fFailing = false;
	bool fWritten = false;
};

}
