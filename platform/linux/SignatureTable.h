// The signature table: programs not built on this platform that count as
// applications while they run. The file beos/etc/app_signatures in the boot
// volume holds "signature absolute-path" per line. Whoever can write it
// decides which processes the roster names, so it counts only when it
// belongs to root or to this process's user and nobody else may write it.
#ifndef _LINUX_SIGNATURE_TABLE_H
#define _LINUX_SIGNATURE_TABLE_H

#include <memory>
#include <string>
#include <vector>

namespace BPrivate {

class SignatureTable {
public:
	static std::string Path();
	// The table as the file now holds it; re-read when the file changes.
	// Lines that cannot be read are said on standard error as each version
	// of the file is first read; a file that cannot be trusted, once.
	static std::shared_ptr<const SignatureTable> Current();

	// A program that is an application while it runs: the executable, a
	// path that may go through links, and the signature it counts under.
	struct Entry {
		std::string signature;
		std::string executable;
	};

	bool IsEmpty() const { return fEntries.empty(); }
	// In the order of the file's lines.
	const std::vector<Entry>& Entries() const { return fEntries; }

	// Reads the table's lines; those that are not pairs are skipped, each
	// with a line in Problems() that names the file and the line.
	void Parse(const std::string& text, const std::string& fileName);
	const std::vector<std::string>& Problems() const { return fProblems; }

private:
	std::vector<Entry> fEntries;
	std::vector<std::string> fProblems;
};

}

#endif
