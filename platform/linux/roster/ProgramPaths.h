// The paths that the program watch follows, by the folders that hold them,
// and what a failure to watch one says of it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace BPrivate {

// Names wanted in each folder, by the folder's path.
typedef std::map<std::string, std::set<std::string>> FolderNames;

// The folder that holds the file at an absolute path ("/" for one there).
std::string FolderOf(std::string_view path);
// Adds the file's name to its folder's.
void AddToFolder(FolderNames& folders, std::string_view path);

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
