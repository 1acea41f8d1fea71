#include "linux/roster/sources/FollowedFolders.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <sys/inotify.h>

namespace BPrivate {

namespace {

// An executable's folder: a name that comes or goes, or whose owner or
// mode changed, and the folder's own going. What is written there is never
// reported, so that the other files of a busy folder cost nothing.
const uint32 kProgramFolderEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE
	| IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A pid file itself: written, its owner, mode or links changed (a file
// renamed over it, its removal), or moved away.
const uint32 kPidFileEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB
	| IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;
// A folder whose pid file is missing or may not be read, or that holds the
// next folder on the way to one that is missing: a name that appears, or
// whose owner or mode changed.
const uint32 kAppearingEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB
	| IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A folder whose pid files are all there, each watched itself: only its own
// going.
const uint32 kFolderGoingEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;


// The path of a name in a folder.
std::string
PathIn(std::string_view folder, std::string_view name)
{
	return (folder == "/" ? "" : std::string(folder)) + "/" + std::string(name);
}

}


FollowedFolders::FollowedFolders(const FileDescriptor& programs,
	const FileDescriptor& pidFiles, const FileDescriptor& folders,
	const int& inotifyError, WatchWords& words)
	:
	fPrograms(programs),
	fInotifyError(inotifyError),
	fWords(words),
	fProgramFolders(programs),
	fPidFiles(pidFiles),
	fFolders(folders),
	fUnwatched(0)
{
}


void
FollowedFolders::Begin()
{
	fUnwatched = 0;
	fProgramFolders.Begin();
	fFolders.Begin();
	fPidFiles.Begin();
}


void
FollowedFolders::End()
{
	fProgramFolders.End();
	fFolders.End();
	fPidFiles.End();
}


void
FollowedFolders::WatchProgramFolders(const FolderNames& folders,
	OpenedFolders& opened, std::vector<std::string_view>& missing)
{
	ForEachFolder(folders, [&](std::string_view folder,
			FolderNames::const_iterator first,
			FolderNames::const_iterator last) {
		WatchFolder(fProgramFolders, folder, kProgramFolderEvents, first, last,
			&missing);
		std::string path(folder);
		FileDescriptor file(open(path.c_str(),
			O_PATH | O_DIRECTORY | O_CLOEXEC));
		if (file.IsValid())
			opened.emplace(std::move(path), std::move(file));
	});
}


void
FollowedFolders::WatchLinkFolders(const FolderNames& folders)
{
	// A link to nothing names no folder to watch.
	ForEachFolder(folders, [&](std::string_view folder,
			FolderNames::const_iterator first,
			FolderNames::const_iterator last) {
		WatchFolder(fProgramFolders, folder, kProgramFolderEvents, first, last,
			nullptr);
	});
}


void
FollowedFolders::WatchPidFiles(const std::vector<std::string_view>& paths,
	const FolderNames& programFolders, std::vector<std::string_view>& missing)
{
	// Each pid file itself, and where it is missing, its folder for it to
	// appear; then each missing one again, which may have appeared before
	// its folder was watched for it.
	std::set<std::string, std::less<>> absent;
	for (std::string_view view : paths) {
		std::string path(view);
		// Without inotify its folder is said unwatched.
		if (!fPrograms.IsValid()
			|| fPidFiles.Add(path, kPidFileEvents, std::string()))
			continue;
		// One this process may not read is followed by its name alone.
		if (IsMissingError(errno) || errno == EACCES)
			absent.insert(path);
		else
			SayUnwatched(path, errno);
	}
	ForEachFolder(NamesByFolder(paths), [&](std::string_view folder,
			FolderNames::const_iterator first,
			FolderNames::const_iterator last) {
		// Reported with the programs there.
		if (HasFolder(programFolders, folder))
			return;
		bool appearing = false;
		for (auto name = first; name != last; name++) {
			appearing = appearing
				|| absent.count(PathIn(folder, name->name)) != 0;
		}
		WatchFolder(fFolders, folder,
			appearing ? kAppearingEvents : kFolderGoingEvents, first, last,
			&missing);
	});
	for (const std::string& path : absent)
		fPidFiles.Add(path, kPidFileEvents, std::string());
	WatchWayTo(missing);
}


void
FollowedFolders::WatchFolder(InotifyWatches& watches, std::string_view folder,
	uint32 mask, FolderNames::const_iterator first,
	FolderNames::const_iterator last, std::vector<std::string_view>* missing)
{
	std::string path(folder);
	if (!fPrograms.IsValid()) {
		SayUnwatched(path, fInotifyError);
		return;
	}
	bool watched = true;
	for (auto name = first; name != last && watched; name++)
		watched = watches.Add(path, mask, std::string(name->name));
	if (watched)
		return;
	if (!IsMissingError(errno))
		SayUnwatched(path, errno);
	else if (missing != nullptr)
		missing->push_back(folder);
}


void
FollowedFolders::WatchWayTo(std::vector<std::string_view>& missing)
{
	// Each missing folder through the nearest folder on its way that
	// exists, for the next one on the way to appear: a folder made later
	// is an event, not something to look for. Folders found missing on
	// the way to one are so for the others.
	std::sort(missing.begin(), missing.end());
	missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
	std::set<std::string_view> absent;
	for (std::string_view path : missing) {
		while (path != "/") {
			std::string_view parent = FolderOf(path);
			std::string next(path.substr(path.rfind('/') + 1));
			if (absent.count(parent) == 0) {
				if (fFolders.Add(std::string(parent), kAppearingEvents, next))
					break;
				if (!IsMissingError(errno)) {
					SayUnwatched(std::string(parent), errno);
					break;
				}
				absent.insert(parent);
			}
			path = parent;
		}
	}
}


void
FollowedFolders::SayUnwatched(const std::string& path, int error)
{
	fUnwatched++;
	fWords.Say("cannot watch " + path, error,
		"changes there are looked for on each scan of /proc");
}

}
