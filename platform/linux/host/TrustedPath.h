// The files and folders the platform believes: the signature table, the
// start-up script, pid files, the port folder and the system log's folder.
// A path is resolved one name at a time from the root, following no link
// anywhere on the way, and is trusted only when every folder on the way and
// what lies at its end belong to root or to one other user, the one user it
// can be trusted for, and nobody else may write them. A folder that its
// group may write counts as that user's own when nobody else is in the
// group: no user besides root and that one has it as primary group in
// /etc/passwd or is listed for it in /etc/group. Otherwise a folder that
// group or others may write counts only with the sticky bit, which keeps
// them from removing or replacing what they do not own; what lies in it must
// then belong to root or that user, as everything on the way must, and a
// file there must have no other name. Nothing on a pseudo file system
// (proc, sysfs and the like) or FUSE is trusted: its files say who owns
// them whoever decides what they hold. A path through ".." is refused.
#pragma once

#include <errno.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "linux/support/FileDescriptor.h"

namespace BPrivate {

struct TrustedPath {
	enum Kind {
		kPlainFile,  // opened for reading
		kFolder,     // opened with O_PATH
	};

	// Resolves the path (a relative one from the working folder) and opens
	// what it leads to when it is trusted. With `make`, folders missing on
	// the way are made: the last with mode `make`, the others 0755.
	static TrustedPath Open(const std::string& path, Kind kind,
		mode_t make = 0);

	// Trusted for someone: root, and `owner` when it is another user. The
	// descriptor may have been closed since.
	bool IsTrusted() const { return error == 0 && fault.empty(); }
	// Whether a process of that user may believe it.
	bool IsTrustedFor(uid_t user) const
		{ return IsTrusted() && (owner == 0 || owner == user); }
	// Whether it is not there, nor is some folder on the way to it: then
	// nothing is said of it.
	bool IsMissing() const { return error == ENOENT; }

	// "WHAT PATH FAULT", or "WHAT PATH lies in FOLDER, which FAULT", where
	// the fault is the one that keeps it from being trusted (for `user`
	// when one is given); empty when nothing does.
	std::string Describe(const std::string& what) const;
	std::string Describe(const std::string& what, uid_t user) const;

	std::string path;
	FileDescriptor descriptor;
	struct stat status = {};
	// The one user other than root that something on the way belongs to,
	// and the first place that does; 0 when root owns it all.
	uid_t owner = 0;
	std::string ownerPlace;
	// Why it cannot be trusted at all: the place at fault and how, and the
	// error when the system failed to say (a refusal has none).
	int error = 0;
	std::string culprit;
	std::string fault;
};

}
