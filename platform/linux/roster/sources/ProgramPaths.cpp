/*
 * Turns absolute paths into a flat vector of folder and name pairs, kept sorted and free of
 * duplicates so that a folder is found by binary search and its names form one run. The pairs are
 * views, so the path strings must outlive them. Failures to watch are worded here too.
 */
#include "linux/roster/sources/ProgramPaths.h"

#include <algorithm>
#include <errno.h>
#include <string.h>

#include "linux/support/Warn.h"

namespace BPrivate {

std::string_view
FolderOf(std::string_view path)
{
	size_t slash = path.rfind('/');
	// "/a" has its only slash at 0, where the cut would leave an empty folder.
	return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}


FolderNames
NamesByFolder(const std::vector<std::string_view>& paths)
{
	FolderNames folders;
	folders.reserve(paths.size());
	for (std::string_view path : paths) {
		size_t slash = path.rfind('/');
		if (slash != std::string_view::npos)
			folders.push_back(FolderName{FolderOf(path), path.substr(slash + 1)});
	}
	std::sort(folders.begin(), folders.end());
	folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
	return folders;
}


void
AddNames(FolderNames& folders, const FolderNames& more)
{
	folders.insert(folders.end(), more.begin(), more.end());
	// unique() drops only equal neighbours, and lookups need the order, so the appended names are
	// sorted in first.
	std::sort(folders.begin(), folders.end());
	folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
}


bool
HasFolder(const FolderNames& folders, std::string_view folder)
{
	// An empty name sorts before any other, so this lands on the folder's first entry if it has
	// one.
	auto found = std::lower_bound(folders.begin(), folders.end(),
		FolderName{folder, std::string_view()});
	return found != folders.end() && found->folder == folder;
}


void
ForEachFolder(const FolderNames& folders,
	const std::function<void(std::string_view folder,
		FolderNames::const_iterator first, FolderNames::const_iterator last)>&
		each)
{
	for (auto first = folders.begin(); first != folders.end();) {
		auto last = first;
		while (last != folders.end() && last->folder == first->folder)
			last++;
		each(first->folder, first, last);
		first = last;
	}
}


bool
IsMissingError(int error)
{
	return error == ENOENT || error == ENOTDIR;
}


void
WatchWords::Say(const std::string& what, int error, const char* consequence)
{
	std::string text = what + ": " + strerror(error) + "; " + consequence;
	// The error is part of the text, so the same path failing for another reason is said again.
	if (fSaid.insert(text).second)
		Warn(text);
}

}
