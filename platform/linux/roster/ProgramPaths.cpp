/*
 * Splits paths at their last slash to group names by folder, and words watch failures so that
 * repeats stay silent.
 */
#include "linux/roster/ProgramPaths.h"

#include <errno.h>
#include <string.h>

#include "linux/support/Warn.h"

namespace BPrivate {

std::string
FolderOf(std::string_view path)
{
	size_t slash = path.rfind('/');
	// "/init" has its slash at 0 and gives "/", where WatchWayTo's climb ends.
	return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}


void
AddToFolder(FolderNames& folders, std::string_view path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string_view::npos)
		return;
	folders[FolderOf(path)].emplace(path.substr(slash + 1));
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
	// The error is part of the text, so a path that later fails differently is said again.
	if (fSaid.insert(text).second)
		Warn(text);
}

}
