#include "linux/roster/ProgramWatch.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "linux/process/Proc.h"
#include "linux/support/InotifyEvents.h"
#include "linux/support/Warn.h"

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
// The pid files' folders, and those on the way to missing ones, are served
// at most this often: a folder that other files keep busy costs fewer than
// a wake-up a second, and a pid file that appears there is read this late
// at most.
const bigtime_t kFolderPace = 1500000;


// Files by the folders that hold them.
void
AddToFolder(std::map<std::string, std::set<std::string>>& folders,
	const std::string& path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return;
	folders[slash == 0 ? "/" : path.substr(0, slash)].insert(
		path.substr(slash + 1));
}


// The paths in order, each ended by a NUL, which no path holds.
std::string
Joined(const std::set<std::string>& paths)
{
	size_t size = 0;
	for (const std::string& path : paths)
		size += path.size() + 1;
	std::string joined;
	joined.reserve(size);
	for (const std::string& path : paths) {
		joined += path;
		joined += '\0';
	}
	return joined;
}


// Whether a path cannot be watched only because it does not name a folder
// or file that exists.
bool
IsMissing(int error)
{
	return error == ENOENT || error == ENOTDIR;
}



// Whether an event of a watched folder concerns one of the names wanted
// there, or the folder itself, which went or moved: its paths then name
// other files.
bool
ConcernsNames(const InotifyWatches& watches, const inotify_event& event)
{
	const std::set<std::string>* names = watches.NamesOf(event.wd);
	return names != nullptr
		&& ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0
			|| (event.len > 0 && names->count(event.name) != 0));
}

}


ProgramWatch::ProgramWatch(Dispatcher& dispatcher, EventHandler onEvent,
	ChangeHandler onChange)
	:
	fDispatcher(dispatcher),
	fOnEvent(std::move(onEvent)),
	fOnChange(std::move(onChange)),
	fStale(true),
	fUnwatchedExecutables(0),
	fUnwatchedFolders(0),
	fInotifyError(0),
	fProgramFolders(fInotify),
	fPidFiles(fPidFileInotify),
	fFolders(fFolderInotify)
{
	OpenFanotify();
	int error = 0;
	if (OpenInotify(fInotify) && OpenInotify(fPidFileInotify)
		&& OpenInotify(fFolderInotify)) {
		fInotifySource = fDispatcher.Add(fInotify.Get(), [this](uint32) {
			Changes changes;
			ReadPrograms(changes);
			Deliver(changes);
		});
		error = errno;
		if (fInotifySource.IsValid()) {
			fPidFileSource = fDispatcher.Add(fPidFileInotify.Get(),
				[this](uint32) {
					Changes changes;
					ReadPidFiles(changes);
					Deliver(changes);
				});
			error = errno;
		}
		if (fPidFileSource.IsValid()) {
			fFolderSource = std::make_unique<PacedSource>(fDispatcher,
				fFolderInotify.Get(), kFolderPace, [this] {
					Changes changes;
					ReadFolders(changes);
					Deliver(changes);
				});
			error = errno;
		}
	} else
		error = errno;
	if (fFolderSource == nullptr || !fFolderSource->IsValid()) {
		fInotifyError = error;
		// Folders, and without fanotify executables, go unwatched.
		Say("cannot watch the signature table's programs", error,
			"every process is looked at on each scan of /proc");
		fFolderSource.reset();
		fPidFileSource.Reset();
		fInotifySource.Reset();
		fFolderInotify.Reset();
		fPidFileInotify.Reset();
		fInotify.Reset();
	}
}


ProgramWatch::~ProgramWatch()
{
	fFanotifySource.Reset();
	fInotifySource.Reset();
	fPidFileSource.Reset();
	fFolderSource.reset();
}


bool
ProgramWatch::OpenInotify(FileDescriptor& inotify)
{
	inotify = FileDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
	return inotify.IsValid();
}


void
ProgramWatch::OpenFanotify()
{
	// Only a privileged process may use it; others watch with inotify, as
	// designed.
	FileDescriptor fanotify(fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC
		| FAN_NONBLOCK, O_RDONLY | O_CLOEXEC | O_LARGEFILE));
	int error = errno;
	Dispatcher::Source source;
	if (fanotify.IsValid()) {
		source = fDispatcher.Add(fanotify.Get(),
			[this](uint32) { ReadFanotify(); });
		error = errno;
	}
	if (!source.IsValid()) {
		if (geteuid() == 0) {
			Say("cannot watch the runs of programs with fanotify", error,
				"/proc is scanned for the signature table's programs");
		}
		return;
	}
	fFanotify = std::move(fanotify);
	fFanotifySource = std::move(source);
}


bool
ProgramWatch::Follow(const SignatureTable& table)
{
	// Each path once, however many lines name it.
	std::set<std::string> executables, pidFiles;
	for (const SignatureTable::Entry& entry : table.Entries()) {
		executables.insert(entry.executable);
		if (!entry.pidFile.empty())
			pidFiles.insert(entry.pidFile);
	}
	std::string executablePaths = Joined(executables);
	std::string pidFilePaths = Joined(pidFiles);
	if (!fStale && fUnwatchedExecutables == 0 && fUnwatchedFolders == 0
		&& executablePaths == fExecutablePaths
		&& pidFilePaths == fPidFilePaths)
		return false;
	// Events read from now on count for the next time.
	fStale = false;
	fUnwatchedFolders = 0;

	// The folders first, so that what changes in them from now on is
	// reported; then the files in them.
	std::map<std::string, std::set<std::string>> programFolders;
	for (const std::string& path : executables)
		AddToFolder(programFolders, path);
	for (const std::string& path : pidFiles) {
		// Where programs lie too, that folder's watch reports the pid
		// file's name as well.
		size_t slash = path.rfind('/');
		auto shared = programFolders.find(slash == 0 ? "/"
			: path.substr(0, slash));
		if (shared != programFolders.end())
			shared->second.insert(path.substr(slash + 1));
	}
	fProgramFolders.Begin();
	fFolders.Begin();
	fPidFiles.Begin();
	std::set<std::string> missing;
	std::map<std::string, FileDescriptor> folderFiles;
	for (const auto& [folder, names] : programFolders) {
		WatchFolder(fProgramFolders, folder, kProgramFolderEvents, names,
			missing);
		FileDescriptor file(open(folder.c_str(),
			O_PATH | O_DIRECTORY | O_CLOEXEC));
		if (file.IsValid())
			folderFiles.emplace(folder, std::move(file));
	}

	std::map<FileId, Found> wanted;
	std::map<std::string, std::set<std::string>> linkFolders;
	FindExecutables(executables, folderFiles, wanted, linkFolders);
	for (const auto& [folder, names] : linkFolders) {
		// A link to nothing names no folder to watch.
		std::set<std::string> ignored;
		WatchFolder(fProgramFolders, folder, kProgramFolderEvents, names,
			ignored);
	}
	bool changed = WatchExecutables(wanted);

	WatchPidFiles(pidFiles, programFolders, missing);
	WatchWayTo(missing);
	fProgramFolders.End();
	fFolders.End();
	fPidFiles.End();
	fExecutablePaths = std::move(executablePaths);
	fPidFilePaths = std::move(pidFilePaths);
	return changed;
}


void
ProgramWatch::FindExecutables(const std::set<std::string>& paths,
	const std::map<std::string, FileDescriptor>& folders,
	std::map<FileId, Found>& found,
	std::map<std::string, std::set<std::string>>& linkFolders)
{
	fNames.clear();
	for (const std::string& path : paths) {
		fNames.insert(ProcessName(path));
		// Looked up in its folder, opened once above: one step each.
		size_t slash = path.rfind('/');
		auto folder = folders.find(slash == 0 ? "/" : path.substr(0, slash));
		if (folder == folders.end())
			continue;
		std::string name = path.substr(slash + 1);
		int at = folder->second.Get();
		struct stat st;
		if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
			continue;
		if (S_ISLNK(st.st_mode)) {
			// Where its links lead is watched too, and is a name that the
			// processes which run it have.
			char resolved[PATH_MAX];
			if (realpath(path.c_str(), resolved) != nullptr) {
				fNames.insert(ProcessName(resolved));
				AddToFolder(linkFolders, resolved);
			}
			if (fstatat(at, name.c_str(), &st, 0) != 0)
				continue;
		}
		if (S_ISREG(st.st_mode))
			found.try_emplace(IdOf(st), Found{at, name, path});
	}
}


bool
ProgramWatch::WatchExecutables(const std::map<FileId, Found>& wanted)
{
	// The files wanted now first, so that a watch that two of them come to
	// share stays.
	bool changed = wanted.size() != fExecutables.size();
	fUnwatchedExecutables = 0;
	for (const auto& [id, found] : wanted) {
		auto [known, added] = fExecutables.try_emplace(id);
		changed = changed || added;
		// A file that could not be watched is tried again.
		if (!added && known->second.watched)
			continue;
		known->second.path = found.path;
		known->second.watched = Watch(known->second, found);
		if (!known->second.watched)
			fUnwatchedExecutables++;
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
ProgramWatch::Watch(Executable& executable, const Found& found)
{
	bool watched;
	// Without inotify, the reason is why it could not be had.
	int error = fInotifyError;
	if (NamesProcesses()) {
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
		Say("cannot watch " + found.path, error,
			"every process is looked at on each scan of /proc");
	}
	return watched;
}


void
ProgramWatch::Unwatch(const FileId& id)
{
	const Executable& executable = fExecutables.at(id);
	if (!executable.watched)
		return;
	if (NamesProcesses()) {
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


void
ProgramWatch::WatchFolder(InotifyWatches& watches, const std::string& folder,
	uint32 mask, const std::set<std::string>& names,
	std::set<std::string>& missing)
{
	if (!fInotify.IsValid()) {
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
	if (IsMissing(errno))
		missing.insert(folder);
	else
		SayUnwatched(folder, errno);
}


void
ProgramWatch::WatchPidFiles(const std::set<std::string>& paths,
	const std::map<std::string, std::set<std::string>>& programFolders,
	std::set<std::string>& missing)
{
	// Each pid file itself, and where it is missing, its folder for it to
	// appear; then each missing one again, which may have appeared before
	// its folder was watched for it.
	std::set<std::string> absent;
	std::map<std::string, std::set<std::string>> folders;
	for (const std::string& path : paths) {
		AddToFolder(folders, path);
		// Without inotify its folder is said unwatched.
		if (!fInotify.IsValid()
			|| fPidFiles.Add(path, kPidFileEvents, std::string()))
			continue;
		// One this process may not read is followed by its name alone.
		if (IsMissing(errno) || errno == EACCES)
			absent.insert(path);
		else
			SayUnwatched(path, errno);
	}
	for (const auto& [folder, names] : folders) {
		// Reported with the programs there.
		if (programFolders.count(folder) != 0)
			continue;
		bool appearing = false;
		for (const std::string& name : names) {
			appearing = appearing
				|| absent.count(folder == "/" ? "/" + name
					: folder + "/" + name) != 0;
		}
		WatchFolder(fFolders, folder,
			appearing ? kAppearingEvents : kFolderGoingEvents, names,
			missing);
	}
	for (const std::string& path : absent)
		fPidFiles.Add(path, kPidFileEvents, std::string());
}


void
ProgramWatch::WatchWayTo(const std::set<std::string>& missing)
{
	// Each missing folder through the nearest folder on its way that
	// exists, for the next one on the way to appear: a folder made later
	// is an event, not something to look for. Folders found missing on
	// the way to one are so for the others.
	std::set<std::string> absent;
	for (const std::string& folder : missing) {
		std::string path = folder;
		while (path != "/") {
			size_t slash = path.rfind('/');
			std::string parent = slash == 0 ? "/" : path.substr(0, slash);
			std::string next = path.substr(slash + 1);
			if (absent.count(parent) == 0) {
				if (fFolders.Add(parent, kAppearingEvents, next))
					break;
				if (!IsMissing(errno)) {
					SayUnwatched(parent, errno);
					break;
				}
				absent.insert(parent);
			}
			path = parent;
		}
	}
}


std::set<FileId>
ProgramWatch::Files() const
{
	std::set<FileId> files;
	for (const auto& [id, executable] : fExecutables)
		files.insert(id);
	return files;
}


void
ProgramWatch::ReadEvents()
{
	if (fFanotify.IsValid())
		ReadFanotify();
	if (!fInotify.IsValid())
		return;
	Changes changes;
	ReadPrograms(changes);
	ReadPidFiles(changes);
	ReadFolders(changes);
	Deliver(changes);
}


void
ProgramWatch::ReadFanotify()
{
	alignas(fanotify_event_metadata) char buffer[8192];
	std::vector<Event> events;
	bool lost = false;
	for (;;) {
		ssize_t size = read(fFanotify.Get(), buffer, sizeof(buffer));
		if (size < 0 && errno == EINTR)
			continue;
		if (size < 0 && (errno == EMFILE || errno == ENFILE)) {
			// The event could not be given a descriptor and is gone.
			lost = true;
			continue;
		}
		if (size <= 0)
			break;
		const fanotify_event_metadata* event
			= reinterpret_cast<const fanotify_event_metadata*>(buffer);
		for (; FAN_EVENT_OK(event, size); event = FAN_EVENT_NEXT(event, size)) {
			if (event->vers != FANOTIFY_METADATA_VERSION) {
				lost = true;
				break;
			}
			// Only the process matters, not the file.
			if (event->fd >= 0)
				close(event->fd);
			if ((event->mask & FAN_Q_OVERFLOW) != 0) {
				lost = true;
				continue;
			}
			// This process's own look at an executable's resources.
			if (event->pid == getpid())
				continue;
			events.push_back(Event{event->pid,
				(event->mask & FAN_OPEN_EXEC) != 0,
				(event->mask & FAN_CLOSE_NOWRITE) != 0});
		}
	}
	for (const Event& event : events)
		fOnEvent(event);
	if (lost) {
		fStale = true;
		fOnChange(true);
	}
}


void
ProgramWatch::ReadPrograms(Changes& changes)
{
	ReadInotifyEvents(fInotify, [&](const inotify_event& event) {
		if ((event.mask & IN_Q_OVERFLOW) != 0) {
			changes.lost = true;
			return;
		}
		if ((event.mask & IN_OPEN) != 0) {
			changes.opened = true;
			return;
		}
		if (ConcernsNames(fProgramFolders, event))
			changes.changed = true;
	});
}


void
ProgramWatch::ReadFolders(Changes& changes)
{
	ReadInotifyEvents(fFolderInotify, [&](const inotify_event& event) {
		if ((event.mask & IN_Q_OVERFLOW) != 0) {
			changes.lost = true;
			return;
		}
		if (ConcernsNames(fFolders, event))
			changes.changed = true;
	});
}


void
ProgramWatch::ReadPidFiles(Changes& changes)
{
	ReadInotifyEvents(fPidFileInotify, [&](const inotify_event& event) {
		if ((event.mask & IN_Q_OVERFLOW) != 0) {
			changes.lost = true;
			return;
		}
		if (fPidFiles.NamesOf(event.wd) == nullptr)
			return;
		// Written, it may name another process; otherwise the file at its
		// path may be another one, or none.
		if ((event.mask & (IN_CLOSE_WRITE | IN_MODIFY)) != 0)
			changes.written = true;
		else
			changes.changed = true;
	});
}


void
ProgramWatch::Deliver(const Changes& changes)
{
	if (changes.opened)
		fOnEvent(Event{-1, true, false});
	if (changes.changed || changes.lost)
		fStale = true;
	if (changes.changed || changes.written || changes.lost)
		fOnChange(changes.lost);
}


void
ProgramWatch::SayUnwatched(const std::string& path, int error)
{
	fUnwatchedFolders++;
	Say("cannot watch " + path, error,
		"changes there are looked for on each scan of /proc");
}


void
ProgramWatch::Say(const std::string& what, int error, const char* consequence)
{
	std::string text = what + ": " + strerror(error) + "; " + consequence;
	if (fSaid.insert(text).second)
		Warn(text);
}

}
