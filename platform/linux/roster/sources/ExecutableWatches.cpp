#include "linux/roster/sources/ExecutableWatches.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include "linux/process/Proc.h"

namespace BPrivate {

ExecutableWatches::ExecutableWatches(const FileDescriptor& fanotify,
	const FileDescriptor& inotify, const int& inotifyError, WatchWords& words)
	:
	fFanotify(fanotify),
	fInotify(inotify),
	fInotifyError(inotifyError),
	fWords(words),
	fUnwatched(0)
{
}


bool
ExecutableWatches::Watch(const std::vector<std::string_view>& paths,
	const OpenedFolders& folders, std::vector<std::string>& linkTargets)
{
	std::map<FileId, Found> wanted;
	Find(paths, folders, wanted, linkTargets);
	return WatchFound(wanted);
}


void
ExecutableWatches::Find(const std::vector<std::string_view>& paths,
	const OpenedFolders& folders, std::map<FileId, Found>& found,
	std::vector<std::string>& linkTargets)
{
	fNames.clear();
	for (std::string_view path : paths) {
		fNames.insert(ProcessName(path));
		// Looked up in its folder, opened once for all: one step each.
		auto folder = folders.find(FolderOf(path));
		if (folder == folders.end())
			continue;
		std::string name(path.substr(path.rfind('/') + 1));
		int at = folder->second.Get();
		struct stat st;
		if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
			continue;
		if (S_ISLNK(st.st_mode)) {
			// Where its links lead is watched too, and is a name that the
			// processes which run it have.
			char resolved[PATH_MAX];
			if (realpath(std::string(path).c_str(), resolved) != nullptr) {
				fNames.insert(ProcessName(resolved));
				linkTargets.push_back(resolved);
			}
			if (fstatat(at, name.c_str(), &st, 0) != 0)
				continue;
		}
		if (S_ISREG(st.st_mode))
			found.try_emplace(IdOf(st), Found{at, name, std::string(path)});
	}
}


bool
ExecutableWatches::WatchFound(const std::map<FileId, Found>& wanted)
{
	// The files wanted now first, so that a watch that two of them come to
	// share stays.
	bool changed = wanted.size() != fExecutables.size();
	fUnwatched = 0;
	for (const auto& [id, found] : wanted) {
		auto [known, added] = fExecutables.try_emplace(id);
		changed = changed || added;
		if (!added && known->second.watched)
			continue;
		known->second.path = found.path;
		known->second.watched = WatchOne(known->second, found);
		if (!known->second.watched)
			fUnwatched++;
	}
	std::vector<FileId> gone;
	for (const auto& [id, executable] : fExecutables) {
		if (wanted.count(id) == 0)
			gone.push_back(id);
	}
	for (const FileId& id : gone) {
		changed = true;
		Unwatch(id);
		fExecutables.erase(id);
	}
	return changed;
}


bool
ExecutableWatches::WatchOne(Executable& executable, const Found& found)
{
	bool watched;
	// Without inotify, the reason is why it could not be had.
	int error = fInotifyError;
	if (fFanotify.IsValid()) {
		// The file at the name that was just looked up, in the folder
		// opened for it; one put there meanwhile is marked instead, and
		// its coming is an event of that folder.
		watched = fanotify_mark(fFanotify.Get(), FAN_MARK_ADD,
			FAN_OPEN_EXEC | FAN_CLOSE_NOWRITE, found.folder,
			found.name.c_str()) == 0;
		error = errno;
	} else if (fInotify.IsValid()) {
		executable.watch = inotify_add_watch(fInotify.Get(),
			found.path.c_str(), IN_OPEN);
		error = errno;
		watched = executable.watch >= 0;
	} else {
		executable.watch = -1;
		watched = false;
	}
	if (!watched) {
		fWords.Say("cannot watch " + found.path, error,
			"every process is looked at on each scan of /proc");
	}
	return watched;
}


void
ExecutableWatches::Unwatch(const FileId& id)
{
	const Executable& executable = fExecutables.at(id);
	if (!executable.watched)
		return;
	if (fFanotify.IsValid()) {
		// Only while its path still names it: a file replaced or removed
		// keeps its mark until it is freed, and what runs it meanwhile is
		// found to be no table program.
		struct stat st;
		if (stat(executable.path.c_str(), &st) == 0 && IdOf(st) == id) {
			fanotify_mark(fFanotify.Get(), FAN_MARK_REMOVE,
				FAN_OPEN_EXEC | FAN_CLOSE_NOWRITE, AT_FDCWD,
				executable.path.c_str());
		}
		return;
	}
	// A watch goes by itself with its file, and stays while a file wanted
	// now has it.
	for (const auto& [other, kept] : fExecutables) {
		if (other != id && kept.watched && kept.watch == executable.watch)
			return;
	}
	inotify_rm_watch(fInotify.Get(), executable.watch);
}


std::set<FileId>
ExecutableWatches::Files() const
{
	std::set<FileId> files;
	for (const auto& [id, executable] : fExecutables)
		files.insert(id);
	return files;
}

}
