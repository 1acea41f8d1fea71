#include "linux/host/TrustedPath.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "linux/host/UserDatabase.h"

namespace BPrivate {

namespace {

// File systems whose files' owners and modes say nothing of who decides
// what they hold: the kernel's pseudo file systems, whose files say root
// owns them whoever wrote their text, and FUSE, whose server says what it
// likes.
struct UntrustedFileSystem {
	long type;
	const char* fault;
};

const long kFuseType = 0x65735546;

// How many times a path is walked when the file at its end is replaced each
// time between the walk and the opening.
const int kWalks = 3;

const UntrustedFileSystem kUntrustedFileSystems[] = {
	{PROC_SUPER_MAGIC, "lies on a pseudo file system (proc)"},
	{SYSFS_MAGIC, "lies on a pseudo file system (sysfs)"},
	{DEBUGFS_MAGIC, "lies on a pseudo file system (debugfs)"},
	{TRACEFS_MAGIC, "lies on a pseudo file system (tracefs)"},
	{SECURITYFS_MAGIC, "lies on a pseudo file system (securityfs)"},
	{CGROUP_SUPER_MAGIC, "lies on a pseudo file system (cgroup)"},
	{CGROUP2_SUPER_MAGIC, "lies on a pseudo file system (cgroup2)"},
	{BPF_FS_MAGIC, "lies on a pseudo file system (bpf)"},
	{DEVPTS_SUPER_MAGIC, "lies on a pseudo file system (devpts)"},
	{PSTOREFS_MAGIC, "lies on a pseudo file system (pstore)"},
	{EFIVARFS_MAGIC, "lies on a pseudo file system (efivarfs)"},
	{SELINUX_MAGIC, "lies on a pseudo file system (selinuxfs)"},
	{SMACK_MAGIC, "lies on a pseudo file system (smackfs)"},
	{BINFMTFS_MAGIC, "lies on a pseudo file system (binfmt_misc)"},
	{NSFS_MAGIC, "lies on a pseudo file system (nsfs)"},
	{kFuseType, "lies on a file system whose server says who owns its "
		"files (fuse)"},
};


std::string
Mode(const struct stat& st)
{
	char mode[16];
	snprintf(mode, sizeof(mode), "%04o", (unsigned)(st.st_mode & 07777));
	return mode;
}


// "WHAT PATH FAULT", or "WHAT PATH lies in PLACE, which FAULT".
std::string
Sentence(const std::string& what, const std::string& path,
	const std::string& place, const std::string& fault)
{
	if (place == path)
		return what + " " + path + " " + fault;
	return what + " " + path + " lies in " + place + ", which " + fault;
}


// The names of the path, made absolute from the working folder, without
// its "." and empty names. False when it holds "..": where that leads
// depends on links the walk would not see.
bool
Split(const std::string& path, std::vector<std::string>& names,
	std::string& absolute)
{
	std::string full = path;
	if (full.empty() || full[0] != '/') {
		char* folder = getcwd(nullptr, 0);
		if (folder != nullptr) {
			full = std::string(folder) + "/" + full;
			free(folder);
		}
	}
	names.clear();
	absolute.clear();
	bool plain = true;
	for (size_t start = 0; start <= full.size();) {
		size_t end = full.find('/', start);
		if (end == std::string::npos)
			end = full.size();
		std::string name = full.substr(start, end - start);
		start = end + 1;
		if (name.empty() || name == ".")
			continue;
		plain = plain && name != "..";
		names.push_back(name);
		absolute += "/" + name;
	}
	// A character, not a string literal: GCC 12 at -O3 takes the string's
	// copy for an overlapping one (-Wrestrict).
	if (absolute.empty())
		absolute = '/';
	return plain && !full.empty() && full[0] == '/';
}


class Walk {
public:
	explicit Walk(TrustedPath& result) : fResult(result) {}

	bool Fail(const std::string& place, int error,
		const char* doing = "opened")
	{
		fResult.error = error;
		if (error != ENOENT) {
			fResult.culprit = place;
			fResult.fault = std::string("cannot be ") + doing + ": "
				+ strerror(error);
		}
		return false;
	}

	bool Refuse(const std::string& place, const std::string& fault)
	{
		fResult.culprit = place;
		fResult.fault = fault;
		return false;
	}

	// Whether what a step reached may be on the way: on the way, a folder;
	// at the end, what `kind` asks for; and admitted.
	bool Reached(const std::string& place, int descriptor,
		const struct stat& st, bool last, TrustedPath::Kind kind)
	{
		if (S_ISLNK(st.st_mode))
			return Refuse(place, "is a symbolic link");
		if ((!last || kind == TrustedPath::kFolder) && !S_ISDIR(st.st_mode))
			return Fail(place, ENOTDIR);
		if (last && kind == TrustedPath::kPlainFile && !S_ISREG(st.st_mode))
			return Refuse(place, "is not a plain file");
		return Admit(place, descriptor, st);
	}

	// Whether what lies at `place` may be on the way: it belongs to root
	// or to the one other user seen so far, nobody else may write it, and
	// it is on a file system whose owners mean something.
	bool Admit(const std::string& place, int descriptor, const struct stat& st)
	{
		return AdmitOwner(place, st) && AdmitFileSystem(place, descriptor)
			&& AdmitMode(place, st);
	}

	// Whether it belongs to root or to the one other user seen so far; the
	// first other user is that one from then on.
	bool AdmitOwner(const std::string& place, const struct stat& st)
	{
		if (st.st_uid != 0 && fResult.owner == 0) {
			fResult.owner = st.st_uid;
			fResult.ownerPlace = place;
		} else if (st.st_uid != 0 && st.st_uid != fResult.owner) {
			return Refuse(place, "belongs to another user (uid "
				+ std::to_string(st.st_uid) + ") than "
				+ fResult.ownerPlace + " (uid "
				+ std::to_string(fResult.owner) + ")");
		}
		return true;
	}

	bool AdmitFileSystem(const std::string& place, int descriptor)
	{
		struct statfs fileSystem;
		if (fstatfs(descriptor, &fileSystem) != 0)
			return Fail(place, errno);
		for (const UntrustedFileSystem& untrusted : kUntrustedFileSystems) {
			if (fileSystem.f_type == untrusted.type)
				return Refuse(place, untrusted.fault);
		}
		return true;
	}

	// Whether nobody else may write it. In a folder that others may write,
	// a file must be its only name: a hard link there could be anyone's way
	// to a file of root's.
	bool AdmitMode(const std::string& place, const struct stat& st)
	{
		if (!S_ISDIR(st.st_mode) && fInShared && st.st_nlink != 1)
			return Refuse(place, "is a hard link in a folder others may write");
		bool writable = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
		if (writable && !S_ISDIR(st.st_mode))
			return Refuse(place, "is writable by group or others (mode "
				+ Mode(st) + ")");
		if (writable && (st.st_mode & S_ISVTX) == 0) {
			if ((st.st_mode & S_IWOTH) != 0) {
				return Refuse(place, "is writable by others without the "
					"sticky bit (mode " + Mode(st) + ")");
			}
			// A folder that its group may write is the user's own when
			// that group has nobody else in it.
			std::string fault;
			if (!HasOtherMembers(st, fault))
				return true;
			return Refuse(place, fault);
		}
		fInShared = writable;
		return true;
	}

	// Whether the folder's group has a member other than root and the user
	// the way is trusted for, which its group's write would let in; then
	// `fault` says who, or why the members cannot be told.
	bool HasOtherMembers(const struct stat& st, std::string& fault) const
	{
		std::string group = GroupName(st.st_gid);
		std::string writable = "is writable by its group " + group
			+ " without the sticky bit (mode " + Mode(st) + ")";
		std::vector<std::string> members;
		std::string problem;
		if (!OtherGroupMembers(st.st_gid, fResult.owner, members, problem)) {
			fault = writable + ", and " + problem;
			return true;
		}
		if (members.empty())
			return false;
		std::string names;
		for (const std::string& member : members)
			names += (names.empty() ? "" : ", ") + member;
		fault = writable + ", which has other members than "
			+ (fResult.owner == 0 ? std::string("root")
				: UserName(fResult.owner)) + ": " + names;
		return true;
	}

	// Opens the name in the folder, without following a link, and reads
	// what it is; makes it a folder with that mode first when it is missing
	// and `make` is set, but only in a folder that no other user has a
	// part in. Invalid when that fails, which is then said.
	FileDescriptor Step(int folder, const std::string& name,
		const std::string& place, mode_t make, struct stat& st)
	{
		FileDescriptor entry(openat(folder, name.c_str(),
			O_PATH | O_NOFOLLOW | O_CLOEXEC));
		if (!entry.IsValid() && errno == ENOENT && make != 0) {
			if (fResult.owner != 0 && fResult.owner != geteuid()) {
				Refuse(fResult.ownerPlace, "belongs to another user (uid "
					+ std::to_string(fResult.owner) + ")");
				return FileDescriptor();
			}
			if (mkdirat(folder, name.c_str(), make) == 0) {
				// mkdir applies the umask; the mode asked for is the mode
				// meant, set on the folder just made, not on whatever
				// may have taken its name since.
				entry = FileDescriptor(openat(folder, name.c_str(),
					O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
				if (!entry.IsValid() || fchmod(entry.Get(), make) != 0) {
					Fail(place, errno, "made");
					return FileDescriptor();
				}
			} else if (errno == EEXIST) {
				entry = FileDescriptor(openat(folder, name.c_str(),
					O_PATH | O_NOFOLLOW | O_CLOEXEC));
			} else {
				Fail(place, errno, "made");
				return FileDescriptor();
			}
		}
		if (!entry.IsValid() || fstat(entry.Get(), &st) != 0) {
			Fail(place, errno);
			return FileDescriptor();
		}
		return entry;
	}

private:
	TrustedPath& fResult;
	bool fInShared = false;  // the last folder admitted may be written by others
};


// Opens the plain file that the walk reached, for reading only now that it
// is known to be a plain file (opening a device can do something), and
// still the same one: `replaced` when it is not. Invalid when that fails,
// which is then said.
FileDescriptor
OpenReached(Walk& walk, int parent, const std::string& name,
	const std::string& path, struct stat& st, bool& replaced)
{
	struct stat opened;
	FileDescriptor file(openat(parent, name.c_str(),
		O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
	if (!file.IsValid() || fstat(file.Get(), &opened) != 0) {
		walk.Fail(path, errno);
		return FileDescriptor();
	}
	if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
		replaced = true;
		walk.Refuse(path, "changed while it was opened");
		return FileDescriptor();
	}
	st = opened;
	return file;
}


// Walks the path once; `replaced` when the plain file at its end was
// replaced between the walk and its opening.
TrustedPath
WalkOnce(const std::string& path, TrustedPath::Kind kind, mode_t make,
	bool& replaced)
{
	replaced = false;
	TrustedPath result;
	Walk walk(result);
	std::vector<std::string> names;
	if (!Split(path, names, result.path)) {
		walk.Refuse(result.path, "goes through \"..\" or cannot be made "
			"absolute");
		return result;
	}

	FileDescriptor folder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
	struct stat st;
	if (!folder.IsValid() || fstat(folder.Get(), &st) != 0) {
		int error = errno;
		walk.Fail("/", error);
		return result;
	}
	if (!walk.Admit("/", folder.Get(), st))
		return result;
	FileDescriptor parent;
	std::string place;
	for (size_t i = 0; i < names.size(); i++) {
		bool last = i + 1 == names.size();
		place += "/" + names[i];
		FileDescriptor entry = walk.Step(folder.Get(), names[i], place,
			make == 0 ? 0 : last ? make : 0755, st);
		if (!entry.IsValid() || !walk.Reached(place, entry.Get(), st, last,
				kind))
			return result;
		parent = std::move(folder);
		folder = std::move(entry);
	}
	if (names.empty() && kind == TrustedPath::kPlainFile) {
		walk.Refuse("/", "is not a plain file");
		return result;
	}

	if (kind == TrustedPath::kPlainFile) {
		folder = OpenReached(walk, parent.Get(), names.back(), result.path,
			st, replaced);
		if (!folder.IsValid())
			return result;
	}
	result.status = st;
	result.descriptor = std::move(folder);
	return result;
}

}


TrustedPath
TrustedPath::Open(const std::string& path, Kind kind, mode_t make)
{
	// A file saved by renaming a new one over it, as editors and package
	// managers do, can be replaced between the walk and the opening; the
	// new file is walked to afresh, for the walk said nothing of it. One
	// that is replaced each time is refused.
	bool replaced = false;
	TrustedPath result;
	for (int walk = 0; walk < kWalks; walk++) {
		result = WalkOnce(path, kind, make, replaced);
		if (!replaced)
			break;
	}
	return result;
}


std::string
TrustedPath::Describe(const std::string& what) const
{
	if (fault.empty())
		return std::string();
	return Sentence(what, path, culprit, fault);
}


std::string
TrustedPath::Describe(const std::string& what, uid_t user) const
{
	if (!fault.empty() || owner == 0 || owner == user)
		return Describe(what);
	return Sentence(what, path, ownerPlace, "belongs to another user (uid "
		+ std::to_string(owner) + ")");
}

}
