// The table's executables, each watched for being opened to run: marked
// with fanotify where the program watch has it, which names the process
// that runs it; otherwise watched with inotify, which names none.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "linux/roster/sources/ProgramPaths.h"
#include "linux/support/FileDescriptor.h"
#include "linux/support/FileId.h"

namespace BPrivate {

class ExecutableWatches {
public:
	// The descriptors, and why inotify could not be had, are the program
	// watch's, which outlives this.
	ExecutableWatches(const FileDescriptor& fanotify,
		const FileDescriptor& inotify, const int& inotifyError,
		WatchWords& words);

	// Watches the files at these paths, each looked up in the folder opened
	// for it; where links among them lead goes to `linkTargets`. True when
	// the files are other ones than before. A file that could not be
	// watched is tried again the next time.
	bool Watch(const std::vector<std::string_view>& paths,
		const OpenedFolders& folders, std::vector<std::string>& linkTargets);

	int Unwatched() const { return fUnwatched; }
	std::set<FileId> Files() const;
	const std::set<std::string>& Names() const { return fNames; }

private:
	struct Executable {
		std::string path;     // where it was found
		int watch = -1;       // inotify's, without fanotify
		bool watched = false;
	};
	// An executable as it was found: the name in the folder opened for it,
	// for marking the file there without another walk of its path.
	struct Found {
		int folder;
		std::string name;
		std::string path;
	};

	void Find(const std::vector<std::string_view>& paths,
		const OpenedFolders& folders, std::map<FileId, Found>& found,
		std::vector<std::string>& linkTargets);
	bool WatchFound(const std::map<FileId, Found>& wanted);
	bool WatchOne(Executable& executable, const Found& found);
	void Unwatch(const FileId& id);

	const FileDescriptor& fFanotify;
	const FileDescriptor& fInotify;
	const int& fInotifyError;
	WatchWords& fWords;
	std::map<FileId, Executable> fExecutables;
	std::set<std::string> fNames;
	int fUnwatched;
};

}
