#include "linux/roster/FollowedFolders.h"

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
PathIn(const std::string& folder, const std::string& name)
{
	return folder == "/" ? "/" + name : folder + "/" + name;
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
	fMissing.clear();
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
	fMissing.clear();
}


void
FollowedFolders::WatchProgramFolders(const FolderNames& folders,
	std::map<std::string, FileDescriptor>& opened)
{
	for (const auto& [folder, names] : folders) {
		WatchFolder(fProgramFolders, folder, kProgramFolderEvents, names,
			&fMissing);
		FileDescriptor file(open(folder.c_str(),
			O_PATH | O_DIRECTORY | O_CLOEXEC));
		if (file.IsValid())
			opened.emplace(folder, std::move(file));
	}
}


void
FollowedFolders::WatchLinkFolders(const FolderNames& folders)
{
	// A link to nothing names no folder to watch.
	for (const auto& [folder, names] : folders)
		WatchFolder(fProgramFolders, folder, kProgramFolderEvents, names,
			nullptr);
}


void
FollowedFolders::WatchPidFiles(const std::vector<std::string_view>& paths,
	const FolderNames& programFolders)
{
	// Each pid file itself, and where it is missing, its folder for it to
	// appear; then each missing one again, which may have appeared before
	// its folder was watched for it.
	std::set<std::string> absent;
	FolderNames folders;
	for (std::string_view view : paths) {
		std::string path(view);
		AddToFolder(folders, path);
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
	for (const auto& [folder, names] : folders) {
		// Reported with the programs there.
		if (programFolders.count(folder) != 0)
			continue;
		bool appearing = false;
		for (const std::string& name : names)
			appearing = appearing || absent.count(PathIn(folder, name)) != 0;
		WatchFolder(fFolders, folder,
			appearing ? kAppearingEvents : kFolderGoingEvents, names,
			&fMissing);
	}
	for (const std::string& path : absent)
		fPidFiles.Add(path, kPidFileEvents, std::string());
	WatchWayTo(fMissing);
}


void
FollowedFolders::WatchFolder(InotifyWatches& watches,
	const std::string& folder, uint32 mask, const std::set<std::string>& names,
	std::set<std::string>* missing)
{
	if (!fPrograms.IsValid()) {
		SayUnwatched(folder, fInotifyError);
		return;
	}
	bool watched = true;
	for (const std::string& name : names) {
		if (!watches.Add(folder, mask, name)) {
			watched = false;
			break;
		}
	}
	if (watched || names.empty())
		return;
	if (!IsMissingError(errno))
		SayUnwatched(folder, errno);
	else if (missing != nullptr)
		missing->insert(folder);
}


void
FollowedFolders::WatchWayTo(const std::set<std::string>& missing)
{
	// Each missing folder through the nearest folder on its way that
	// exists, for the next one on the way to appear: a folder made later
	// is an event, not something to look for. Folders found missing on
	// the way to one are so for the others.
	std::set<std::string> absent;
	for (const std::string& folder : missing) {
		std::string path = folder;
		while (path != "/") {
			std::string parent = FolderOf(path);
			std::string next = path.substr(path.rfind('/') + 1);
			if (absent.count(parent) == 0) {
				if (fFolders.Add(parent, kAppearingEvents, next))
					break;
				if (!IsMissingError(errno)) {
					SayUnwatched(parent, errno);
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
