#include "TrustedPath.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace BPrivate {

namespace {

// File systems whose files the kernel makes up: whatever they hold, they
// say root owns them.
struct PseudoFileSystem {
	long type;
	const char* name;
};

const PseudoFileSystem kPseudoFileSystems[] = {
	{PROC_SUPER_MAGIC, "proc"}, {SYSFS_MAGIC, "sysfs"},
	{DEBUGFS_MAGIC, "debugfs"}, {TRACEFS_MAGIC, "tracefs"},
	{SECURITYFS_MAGIC, "securityfs"}, {CGROUP_SUPER_MAGIC, "cgroup"},
	{CGROUP2_SUPER_MAGIC, "cgroup2"}, {BPF_FS_MAGIC, "bpf"},
	{DEVPTS_SUPER_MAGIC, "devpts"}, {PSTOREFS_MAGIC, "pstore"},
	{EFIVARFS_MAGIC, "efivarfs"}, {SELINUX_MAGIC, "selinuxfs"},
	{SMACK_MAGIC, "smackfs"}, {BINFMTFS_MAGIC, "binfmt_misc"},
	{NSFS_MAGIC, "nsfs"},
};


std::string
Mode(const struct stat& st)
{
	char mode[16];
	snprintf(mode, sizeof(mode), "%04o", (unsigned)(st.st_mode & 07777));
	return mode;
}


// The path made absolute from the working folder, its "." and empty names
// dropped and each ".." taking the name before it: with no link on the
// way, that is where the kernel would lead too.
bool
Normalize(const std::string& path, std::vector<std::string>& names,
	std::string& absolute)
{
	std::string full = path;
	if (full.empty() || full[0] != '/') {
		char* folder = getcwd(nullptr, 0);
		if (folder == nullptr)
			return false;
		full = std::string(folder) + "/" + full;
		free(folder);
	}
	names.clear();
	for (size_t start = 0; start <= full.size();) {
		size_t end = full.find('/', start);
		if (end == std::string::npos)
			end = full.size();
		std::string name = full.substr(start, end - start);
		start = end + 1;
		if (name.empty() || name == ".")
			continue;
		if (name == "..") {
			if (!names.empty())
				names.pop_back();
			continue;
		}
		names.push_back(name);
	}
	absolute.clear();
	for (const std::string& name : names)
		absolute += "/" + name;
	if (absolute.empty())
		absolute = "/";
	return true;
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

	// Whether what lies at `place` may be on the way: it belongs to root
	// or to the one other user seen so far, and nobody else may write it.
	bool Admit(const std::string& place, const struct stat& st)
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
		if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
			return true;
		if (!S_ISDIR(st.st_mode))
			return Refuse(place, "is writable by group or others (mode "
				+ Mode(st) + ")");
		if ((st.st_mode & S_ISVTX) == 0)
			return Refuse(place, "is writable by others without the sticky "
				"bit (mode " + Mode(st) + ")");
		return true;
	}

	// Opens the name in the folder, without following a link, and reads
	// what it is; makes it a folder with that mode first when it is missing
	// and `make` is set. Invalid when that fails, which is then said.
	FileDescriptor Step(int folder, const std::string& name,
		const std::string& place, mode_t make, struct stat& st)
	{
		FileDescriptor entry(openat(folder, name.c_str(),
			O_PATH | O_NOFOLLOW | O_CLOEXEC));
		if (!entry.IsValid() && errno == ENOENT && make != 0) {
			if (mkdirat(folder, name.c_str(), make) == 0) {
				// mkdir applies the umask; the mode asked for is the mode
				// meant. No one but root or this folder's owner may
				// replace what was just made in it.
				if (fchmodat(folder, name.c_str(), make, 0) != 0) {
					Fail(place, errno, "made");
					return FileDescriptor();
				}
			} else if (errno != EEXIST) {
				Fail(place, errno, "made");
				return FileDescriptor();
			}
			entry = FileDescriptor(openat(folder, name.c_str(),
				O_PATH | O_NOFOLLOW | O_CLOEXEC));
		}
		if (!entry.IsValid() || fstat(entry.Get(), &st) != 0) {
			Fail(place, errno);
			return FileDescriptor();
		}
		return entry;
	}

private:
	TrustedPath& fResult;
};

}


TrustedPath
TrustedPath::Open(const std::string& path, Kind kind, mode_t make)
{
	TrustedPath result;
	Walk walk(result);
	std::vector<std::string> names;
	if (!Normalize(path, names, result.path)) {
		walk.Fail(path, errno);
		return result;
	}

	FileDescriptor folder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
	struct stat st;
	if (!folder.IsValid() || fstat(folder.Get(), &st) != 0) {
		walk.Fail("/", errno);
		return result;
	}
	if (!walk.Admit("/", st))
		return result;
	FileDescriptor parent;
	std::string place;
	for (size_t i = 0; i < names.size(); i++) {
		bool last = i + 1 == names.size();
		place += "/" + names[i];
		FileDescriptor entry = walk.Step(folder.Get(), names[i], place,
			make == 0 ? 0 : last ? make : 0755, st);
		if (!entry.IsValid())
			return result;
		if (S_ISLNK(st.st_mode)) {
			walk.Refuse(place, "is a symbolic link");
			return result;
		}
		if ((!last || kind == kFolder) && !S_ISDIR(st.st_mode)) {
			walk.Fail(place, ENOTDIR);
			return result;
		}
		if (last && kind == kPlainFile && !S_ISREG(st.st_mode)) {
			walk.Refuse(place, "is not a plain file");
			return result;
		}
		if (!walk.Admit(place, st))
			return result;
		parent = std::move(folder);
		folder = std::move(entry);
	}
	if (names.empty() && kind == kPlainFile) {
		walk.Refuse("/", "is not a plain file");
		return result;
	}

	struct statfs fileSystem;
	if (fstatfs(folder.Get(), &fileSystem) != 0) {
		walk.Fail(result.path, errno);
		return result;
	}
	for (const PseudoFileSystem& pseudo : kPseudoFileSystems) {
		if (fileSystem.f_type == pseudo.type) {
			walk.Refuse(result.path, std::string("lies on a pseudo file "
				"system (") + pseudo.name + ")");
			return result;
		}
	}

	if (kind == kPlainFile) {
		// Opened for reading only now that it is known to be a plain file
		// (opening a device can do something), and still the same one.
		struct stat opened;
		FileDescriptor file(openat(parent.Get(), names.back().c_str(),
			O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
		if (!file.IsValid() || fstat(file.Get(), &opened) != 0) {
			walk.Fail(result.path, errno);
			return result;
		}
		if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
			walk.Refuse(result.path, "changed while it was opened");
			return result;
		}
		st = opened;
		folder = std::move(file);
	}
	result.status = st;
	result.descriptor = std::move(folder);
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
