// The paths that the program watch follows, by the folders that hold them,
// and what a failure to watch one says of it.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "linux/support/FileDescriptor.h"

namespace BPrivate {

// A name wanted in a folder; views of the paths they come from.
struct FolderName {
	std::string_view folder;
	std::string_view name;

	auto operator<=>(const FolderName&) const = default;
};
// Names wanted in folders, sorted by folder and name, each once: 32 bytes
// a path, as a table may name hundreds of thousands.
typedef std::vector<FolderName> FolderNames;

// The folder that holds the file at an absolute path ("/" for one there).
std::string_view FolderOf(std::string_view path);
// The folders and names of these absolute paths, which the views are of.
FolderNames NamesByFolder(const std::vector<std::string_view>& paths);
// Adds the names to the folders', each once.
void AddNames(FolderNames& folders, const FolderNames& more);
// Whether the folder has names.
bool HasFolder(const FolderNames& folders, std::string_view folder);
// Calls `each` with every folder and its names, [first, last).
void ForEachFolder(const FolderNames& folders,
	const std::function<void(std::string_view folder,
		FolderNames::const_iterator first, FolderNames::const_iterator last)>&
		each);

// The folders opened for looking up names in them, by their paths.
typedef std::map<std::string, FileDescriptor, std::less<>> OpenedFolders;

// Whether a path cannot be watched only because it does not name a folder
// or file that exists.
bool IsMissingError(int error);

// What cannot be watched, each said once by one watch: "WHAT: ERROR;
// CONSEQUENCE".
class WatchWords {
public:
	void Say(const std::string& what, int error, const char* consequence);

private:
	std::set<std::string> fSaid;
};

}
