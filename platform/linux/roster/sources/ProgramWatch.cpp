#include "linux/roster/sources/ProgramWatch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "linux/support/InotifyEvents.h"

namespace BPrivate {

namespace {

// The pid files' folders, and those on the way to missing ones, are served
// at most this often: a folder that other files keep busy costs fewer than
// a wake-up a second, and a pid file that appears there is read this late
// at most.
const bigtime_t kFolderPace = 1500000;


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
	fInotifyError(0),
	fExecutables(fFanotify, fInotify, fInotifyError, fWords),
	fFolders(fInotify, fPidFileInotify, fFolderInotify, fInotifyError, fWords)
{
	OpenFanotify();
	OpenInotifySources();
}


void
ProgramWatch::OpenInotifySources()
{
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
	if (fFolderSource != nullptr && fFolderSource->IsValid())
		return;
	fInotifyError = error;
	// Folders, and without fanotify executables, go unwatched.
	fWords.Say("cannot watch the signature table's programs", error,
		"every process is looked at on each scan of /proc");
	fFolderSource.reset();
	fPidFileSource.Reset();
	fInotifySource.Reset();
	fFolderInotify.Reset();
	fPidFileInotify.Reset();
	fInotify.Reset();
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
			fWords.Say("cannot watch the runs of programs with fanotify",
				error, "/proc is scanned for the signature table's programs");
		}
		return;
	}
	fFanotify = std::move(fanotify);
	fFanotifySource = std::move(source);
}


bool
ProgramWatch::IsFollowed(const SignatureTable& table) const
{
	return fFollowed != nullptr && (&table == fFollowed.get()
		|| (table.Executables() == fFollowed->Executables()
			&& table.PidFiles() == fFollowed->PidFiles()));
}


bool
ProgramWatch::Follow(const std::shared_ptr<const SignatureTable>& table)
{
	if (!fStale && WatchesExecutables() && WatchesFolders()
		&& IsFollowed(*table)) {
		fFollowed = table;
		return false;
	}
	// Events read from now on count for the next time.
	fStale = false;
	fFollowed = table;
	// Each path once, however many lines name it.
	std::vector<std::string_view> executables = table->Executables();
	std::vector<std::string_view> pidFiles = table->PidFiles();

	// The folders first, so that what changes in them from now on is
	// reported; then the files in them. Where programs lie too, a pid
	// file's folder's watch reports the pid file's name as well.
	FolderNames programFolders = NamesByFolder(executables);
	FolderNames sharedFolders;
	for (const FolderName& pidFile : NamesByFolder(pidFiles)) {
		if (HasFolder(programFolders, pidFile.folder))
			sharedFolders.push_back(pidFile);
	}
	AddNames(programFolders, sharedFolders);
	fFolders.Begin();
	OpenedFolders opened;
	std::vector<std::string_view> missing;
	fFolders.WatchProgramFolders(programFolders, opened, missing);
	std::vector<std::string> linkTargets;
	bool changed = fExecutables.Watch(executables, opened, linkTargets);
	fFolders.WatchLinkFolders(NamesByFolder(std::vector<std::string_view>(
		linkTargets.begin(), linkTargets.end())));
	fFolders.WatchPidFiles(pidFiles, programFolders, missing);
	fFolders.End();
	return changed;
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
		if (ConcernsNames(fFolders.ProgramFolders(), event))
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
		if (ConcernsNames(fFolders.Folders(), event))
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
		if (fFolders.PidFiles().NamesOf(event.wd) == nullptr)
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

}
