#include "linux/roster/ProgramWatch.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "linux/support/InotifyEvents.h"

namespace BPrivate {

namespace {

// A name that comes or goes, and for pid files, one written or whose owner
// or mode changed.
const uint32 kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE
	| IN_MOVED_FROM | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF
	| IN_MOVE_SELF | IN_ONLYDIR;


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

}


ProgramWatch::ProgramWatch(Dispatcher& dispatcher, EventHandler onEvent,
	ChangeHandler onChange)
	:
	fDispatcher(dispatcher),
	fOnEvent(std::move(onEvent)),
	fOnChange(std::move(onChange)),
	fUnwatchedExecutables(0),
	fUnwatchedFolders(0),
	fInotifyError(0)
{
	OpenFanotify();
	fInotify = FileDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
	int error = errno;
	if (fInotify.IsValid()) {
		fInotifySource = fDispatcher.Add(fInotify.Get(),
			[this](uint32) { ReadInotify(); });
		error = errno;
	}
	if (!fInotifySource.IsValid()) {
		fInotifyError = error;
		// Folders, and without fanotify executables, go unwatched.
		Say("cannot watch the signature table's programs", error,
			"every process is looked at on each scan of /proc");
		fInotify.Reset();
	}
}


ProgramWatch::~ProgramWatch()
{
	fFanotifySource.Reset();
	fInotifySource.Reset();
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
	// The files that the executables name now, each opened once, and the
	// folders that hold them and the pid files, through links or not.
	std::map<FileId, std::pair<FileDescriptor, std::string>> wanted;
	std::map<std::string, std::set<std::string>> folders;
	for (const SignatureTable::Entry& entry : table.Entries()) {
		for (const std::string& path : {entry.executable, entry.pidFile}) {
			if (path.empty())
				continue;
			AddToFolder(folders, path);
			char resolved[PATH_MAX];
			if (realpath(path.c_str(), resolved) != nullptr)
				AddToFolder(folders, resolved);
		}
		FileDescriptor file(open(entry.executable.c_str(),
			O_PATH | O_CLOEXEC));
		struct stat st;
		if (file.IsValid() && fstat(file.Get(), &st) == 0
			&& S_ISREG(st.st_mode))
			wanted.try_emplace(IdOf(st), std::move(file), entry.executable);
	}

	bool changed = wanted.size() != fExecutables.size();
	for (auto known = fExecutables.begin(); known != fExecutables.end();) {
		if (wanted.count(known->first) != 0) {
			known++;
			continue;
		}
		changed = true;
		Unwatch(known->second);
		known = fExecutables.erase(known);
	}
	fUnwatchedExecutables = 0;
	for (auto& [id, found] : wanted) {
		auto [known, added] = fExecutables.try_emplace(id);
		changed = changed || added;
		// A file that could not be watched is tried again.
		if (!added && known->second.watched)
			continue;
		known->second.file = std::move(found.first);
		known->second.watched = Watch(known->second, found.second);
		if (!known->second.watched)
			fUnwatchedExecutables++;
	}
	FollowFolders(folders);
	return changed;
}


bool
ProgramWatch::Watch(Executable& executable, const std::string& path)
{
	// Marked through the descriptor: the very file that was looked at,
	// whatever its path names meanwhile.
	std::string file = "/proc/self/fd/" + std::to_string(executable.file.Get());
	bool watched;
	// Without inotify, the reason is why it could not be had.
	int error = fInotifyError;
	if (NamesProcesses()) {
		watched = fanotify_mark(fFanotify.Get(), FAN_MARK_ADD,
			FAN_OPEN_EXEC | FAN_CLOSE_NOWRITE, AT_FDCWD, file.c_str()) == 0;
		error = errno;
	} else if (fInotify.IsValid()) {
		executable.watch = inotify_add_watch(fInotify.Get(), file.c_str(),
			IN_OPEN);
		error = errno;
		watched = executable.watch >= 0;
	} else {
		executable.watch = -1;
		watched = false;
	}
	if (!watched) {
		Say("cannot watch " + path, error,
			"every process is looked at on each scan of /proc");
	}
	return watched;
}


void
ProgramWatch::Unwatch(Executable& executable)
{
	// An inotify watch goes by itself with its file; nothing is left to
	// undo then.
	if (!executable.watched)
		return;
	if (NamesProcesses()) {
		std::string file = "/proc/self/fd/"
			+ std::to_string(executable.file.Get());
		fanotify_mark(fFanotify.Get(), FAN_MARK_REMOVE,
			FAN_OPEN_EXEC | FAN_CLOSE_NOWRITE, AT_FDCWD, file.c_str());
	} else
		inotify_rm_watch(fInotify.Get(), executable.watch);
}


void
ProgramWatch::FollowFolders(
	const std::map<std::string, std::set<std::string>>& wanted)
{
	std::map<int, std::set<std::string>> folders;
	fUnwatchedFolders = 0;
	for (const auto& [folder, names] : wanted) {
		// Two paths to one folder share its watch.
		int watch = fInotify.IsValid() ? inotify_add_watch(fInotify.Get(),
			folder.c_str(), kFolderEvents) : -1;
		int error = fInotify.IsValid() ? errno : fInotifyError;
		if (watch < 0) {
			fUnwatchedFolders++;
			Say("cannot watch " + folder, error,
				"changes there are looked for on each scan of /proc");
			continue;
		}
		folders[watch].insert(names.begin(), names.end());
	}
	for (const auto& [watch, names] : fFolders) {
		if (folders.count(watch) == 0)
			inotify_rm_watch(fInotify.Get(), watch);
	}
	fFolders = std::move(folders);
}


void
ProgramWatch::ReadEvents()
{
	if (fFanotify.IsValid())
		ReadFanotify();
	if (fInotify.IsValid())
		ReadInotify();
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
	if (lost)
		fOnChange(true);
}


void
ProgramWatch::ReadInotify()
{
	bool opened = false, changed = false, lost = false;
	ReadInotifyEvents(fInotify, [&](const inotify_event& event) {
		if ((event.mask & IN_Q_OVERFLOW) != 0) {
			lost = true;
			return;
		}
		if ((event.mask & IN_OPEN) != 0) {
			opened = true;
			return;
		}
		auto folder = fFolders.find(event.wd);
		if (folder == fFolders.end())
			return;
		// The folder itself went or moved: its paths name other files.
		if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0
			|| (event.len > 0 && folder->second.count(event.name) != 0))
			changed = true;
	});
	if (opened)
		fOnEvent(Event{-1, true, false});
	if (changed || lost)
		fOnChange(lost);
}


void
ProgramWatch::Say(const std::string& what, int error, const char* consequence)
{
	std::string line = "platform: " + what + ": " + strerror(error) + "; "
		+ consequence;
	if (fSaid.insert(line).second)
		fprintf(stderr, "%s\n", line.c_str());
}

}
