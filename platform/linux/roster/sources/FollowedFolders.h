// The folders of the table's executables and pid files, and the pid files
// themselves, watched with inotify for the files that come, go or are
// replaced there. An executable's folder is watched for names that come
// and go and for changes of owner or mode, never for what is written
// there; a pid file is watched itself for being written, and its folder
// only for the file to appear while it is missing, and for the folder's
// own going. A folder that does not exist is watched for through the
// nearest folder on its way that does.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "linux/roster/sources/InotifyWatches.h"
#include "linux/roster/sources/ProgramPaths.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

class FollowedFolders {
public:
	// Each inotify instance serves its watches: the executables' folders,
	// the pid files, and the folders of the pid files and of the way to
	// missing ones. They, and why inotify could not be had, are the
	// program watch's, which outlives this.
	FollowedFolders(const FileDescriptor& programs,
		const FileDescriptor& pidFiles, const FileDescriptor& folders,
		const int& inotifyError, WatchWords& words);

	// A round of watches: what is watched between Begin and End is what
	// stays watched.
	void Begin();
	void End();
	// Watches the executables' folders for their names, and opens each
	// that exists into `opened`, by its path. Those that do not exist go
	// to `missing`.
	void WatchProgramFolders(const FolderNames& folders,
		OpenedFolders& opened, std::vector<std::string_view>& missing);
	// Watches the folders where links among the executables lead.
	void WatchLinkFolders(const FolderNames& folders);
	// Watches the pid files, and their folders other than `programFolders`,
	// whose watches report their names already; then the way to each
	// folder found missing, these and those in `missing`.
	void WatchPidFiles(const std::vector<std::string_view>& paths,
		const FolderNames& programFolders,
		std::vector<std::string_view>& missing);

	// The folders that could not be watched: changes there are only seen
	// by following the table again.
	int Unwatched() const { return fUnwatched; }
	const InotifyWatches& ProgramFolders() const { return fProgramFolders; }
	const InotifyWatches& PidFiles() const { return fPidFiles; }
	const InotifyWatches& Folders() const { return fFolders; }

private:
	void WatchFolder(InotifyWatches& watches, std::string_view folder,
		uint32 mask, FolderNames::const_iterator first,
		FolderNames::const_iterator last,
		std::vector<std::string_view>* missing);
	void WatchWayTo(std::vector<std::string_view>& missing);
	void SayUnwatched(const std::string& path, int error);

	const FileDescriptor& fPrograms;
	const int& fInotifyError;
	WatchWords& fWords;
	InotifyWatches fProgramFolders;
	InotifyWatches fPidFiles;
	InotifyWatches fFolders;
	int fUnwatched;
};

}
