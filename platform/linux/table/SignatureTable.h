// The signature table: programs not built on this platform that count as
// applications while they run. The file beos/etc/app_signatures in the boot
// volume holds "signature absolute-path" per line, and after the path, as
// the rest of the line, at most one of
//   match=PATTERN   the process's command line must match the extended
//                   regular expression (CommandPattern.h);
//   pidfile=PATH    the application is the process whose pid that file
//                   holds (PidFile.h), for services that put themselves in
//                   the background.
// The path runs up to the first blank that is followed by "match=" or
// "pidfile=", so a path may hold blanks. Whoever can write the table
// decides which processes the roster names, so it counts only when it, and
// every folder on the way to it, can be trusted for this process's user
// (TrustedPath.h).
#ifndef _LINUX_SIGNATURE_TABLE_H
#define _LINUX_SIGNATURE_TABLE_H

#include <memory>
#include <string>
#include <vector>

#include "linux/table/CommandPattern.h"

namespace BPrivate {

class SignatureTable {
public:
	static std::string Path();
	// The table as the file now holds it; re-read when the file changes.
	// Lines that cannot be read are said on standard error as each version
	// of the file is first read; a file that cannot be trusted, once.
	static std::shared_ptr<const SignatureTable> Current();

	// A program that is an application while it runs: the executable, a
	// path that may go through links, and the signature it counts under;
	// at most one of a pattern and a pid file.
	struct Entry {
		std::string signature;
		std::string executable;
		std::shared_ptr<const CommandPattern> pattern;
		std::string pidFile;
	};

	bool IsEmpty() const { return fEntries.empty(); }
	// In the order of the file's lines.
	const std::vector<Entry>& Entries() const { return fEntries; }

	// Reads the table's lines; those that are not pairs, or whose pattern
	// or pid file is not one, are skipped, each with a line in Problems()
	// that names the file, the line and the fault.
	void Parse(const std::string& text, const std::string& fileName);
	const std::vector<std::string>& Problems() const { return fProblems; }

private:
	std::vector<Entry> fEntries;
	std::vector<std::string> fProblems;
};

}

#endif
