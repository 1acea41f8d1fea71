// A file as the kernel knows it, by device and inode: every link to it,
// hard or symbolic, names the same file, and a copy is another.
#pragma once

#include <compare>
#include <string>
#include <sys/stat.h>

namespace BPrivate {

struct FileId {
	dev_t device = 0;
	ino_t inode = 0;

	auto operator<=>(const FileId&) const = default;
};


inline FileId
IdOf(const struct stat& st)
{
	return FileId{st.st_dev, st.st_ino};
}


// The file a path names now, its links followed.
inline bool
IdentifyFile(const std::string& path, FileId& id)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return false;
	id = IdOf(st);
	return true;
}

}
