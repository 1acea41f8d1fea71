// Follows the programs that the signature table names, so that the roster
// learns of their runs from events about those programs alone, however
// busy the host is. Each executable is watched for being opened to run:
// with fanotify where this process may use it (root), which names the
// process that runs it; otherwise with inotify, which any user may use on
// a file that it can read, but which names no process and reports opens of
// every kind (ExecutableWatches.h).
//
// Files that appear, go or are replaced are followed in their place, by
// watches on their folders (FollowedFolders.h). The watches on the pid
// files' folders, which other files may keep busy, are served at most once
// every one and a half seconds (PacedSource.h).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>

#include "linux/loop/Dispatcher.h"
#include "linux/roster/sources/ExecutableWatches.h"
#include "linux/roster/sources/FollowedFolders.h"
#include "linux/roster/sources/PacedSource.h"
#include "linux/roster/sources/ProgramPaths.h"
#include "linux/support/FileDescriptor.h"
#include "linux/support/FileId.h"
#include "linux/table/SignatureTable.h"

namespace BPrivate {

class ProgramWatch {
public:
	struct Event {
		pid_t pid;    // -1 when the watch names no process
		bool opened;  // to be run (or in any way, when no process is named)
		// An open of it was closed: a run that failed, or the last process
		// of a run ended or ran something else.
		bool closed;
	};
	typedef std::function<void(const Event& event)> EventHandler;
	// A watched executable or pid file changed, or, when `eventsLost`, the
	// kernel dropped events.
	typedef std::function<void(bool eventsLost)> ChangeHandler;

	// The handlers run on the platform thread with the dispatcher's lock
	// held. Watching nothing at all is said once.
	ProgramWatch(Dispatcher& dispatcher, EventHandler onEvent,
		ChangeHandler onChange);
	~ProgramWatch();

	bool NamesProcesses() const { return fFanotify.IsValid(); }

	// Watches the table's executables as they are now, and the folders of
	// its files; true when the executables watched are other files than
	// before. What cannot be watched is said once. The files are looked at
	// again only when the table names others, or events or their loss
	// said that they changed, or some could not be watched: a pid file
	// written alone changes none. The table is held until the next.
	bool Follow(const std::shared_ptr<const SignatureTable>& table);
	// Whether every executable that exists is watched: the runs of one that
	// is not can only be found by looking at every process.
	bool WatchesExecutables() const { return fExecutables.Unwatched() == 0; }
	// Whether every folder is watched: changes in one that is not are only
	// seen by following the table again.
	bool WatchesFolders() const { return fFolders.Unwatched() == 0; }

	// As Follow last found them: the files that the executables name, and
	// the names that processes which run them have (ProcessName), by each
	// executable's path as the table writes it or as its links lead.
	std::set<FileId> Files() const { return fExecutables.Files(); }
	const std::set<std::string>& Names() const
		{ return fExecutables.Names(); }

	// Handles the events that have happened.
	void ReadEvents();

private:
	// What the events read say.
	struct Changes {
		bool opened = false;   // an executable, with no process named
		bool changed = false;  // a name of the table's files, or a folder
		bool written = false;  // a pid file
		bool lost = false;
	};

	bool OpenInotify(FileDescriptor& inotify);
	void OpenInotifySources();
	void OpenFanotify();
	bool IsFollowed(const SignatureTable& table) const;
	void ReadFanotify();
	void ReadPrograms(Changes& changes);
	void ReadFolders(Changes& changes);
	void ReadPidFiles(Changes& changes);
	void Deliver(const Changes& changes);

	Dispatcher& fDispatcher;
	EventHandler fOnEvent;
	ChangeHandler fOnChange;
	// The table whose paths were last looked at, and whether events said
	// that they may name other files since.
	std::shared_ptr<const SignatureTable> fFollowed;
	bool fStale;
	// Why there is no inotify, when there is none.
	int fInotifyError;
	WatchWords fWords;
	// Each source goes before the descriptor it waits on. The executables
	// and their folders, served at each event; the pid files themselves,
	// likewise; the pid files' folders and the folders on the way to those
	// that are missing, paced.
	FileDescriptor fFanotify;
	Dispatcher::Source fFanotifySource;
	FileDescriptor fInotify;
	FileDescriptor fPidFileInotify;
	FileDescriptor fFolderInotify;
	ExecutableWatches fExecutables;
	FollowedFolders fFolders;
	Dispatcher::Source fInotifySource;
	Dispatcher::Source fPidFileSource;
	std::unique_ptr<PacedSource> fFolderSource;
};

}
