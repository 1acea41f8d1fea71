// The signature table: programs not built on this platform that count as
// applications while they run. The file beos/etc/app_signatures in the boot
// volume holds "signature absolute-path" per line. Whoever can write it
// decides which processes the roster names, so it counts only when it
// belongs to root or to this process's user and nobody else may write it.
#ifndef _LINUX_SIGNATURE_TABLE_H
#define _LINUX_SIGNATURE_TABLE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace BPrivate {

class SignatureTable {
public:
	static std::string Path();
	// The table as the file now holds it; re-read when the file changes.
	// A line that cannot be read is reported on standard error when it
	// appears and not again while it stays; a file that cannot be trusted
	// is reported once.
	static std::shared_ptr<const SignatureTable> Current();

	bool IsEmpty() const { return fEntries.empty(); }
	// The signature of a resolved executable path, or null.
	const std::string* SignatureFor(const std::string& executable) const;

	void Parse(const std::string& text, const std::string& fileName);

private:
	std::vector<std::pair<std::string, std::string>> fEntries;
};

}

#endif
