// Follows the programs that the signature table names, so that the roster
// learns of their runs from events about those programs alone, however
// busy the host is. Each executable is watched for being opened to run:
// with fanotify where this process may use it (root), which names the
// process that runs it; otherwise with inotify, which any user may use on
// a file that it can read, but which names no process and reports opens of
// every kind. The folders that hold the executables and the pid files are
// watched too, so that a file that appears, goes or is replaced is
// followed in its place, and a pid file written is seen at once.
#ifndef _LINUX_PROGRAM_WATCH_H
#define _LINUX_PROGRAM_WATCH_H

#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>

#include "linux/loop/Dispatcher.h"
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
	// A watched executable or pid file changed in its folder, or, when
	// `eventsLost`, the kernel dropped events.
	typedef std::function<void(bool eventsLost)> ChangeHandler;

	// The handlers run on the platform thread with the dispatcher's lock
	// held. Watching nothing at all is said once.
	ProgramWatch(Dispatcher& dispatcher, EventHandler onEvent,
		ChangeHandler onChange);
	~ProgramWatch();

	bool NamesProcesses() const { return fFanotify.IsValid(); }

	// Watches the table's executables as they are now, and the folders of
	// its files; true when the executables watched are other files than
	// before. What cannot be watched is said once.
	bool Follow(const SignatureTable& table);
	// Whether every executable that exists is watched: the runs of one that
	// is not can only be found by looking at every process.
	bool WatchesExecutables() const { return fUnwatchedExecutables == 0; }
	// Whether every folder is watched: changes in one that is not are only
	// seen by following the table again.
	bool WatchesFolders() const { return fUnwatchedFolders == 0; }

	// Handles the events that have happened.
	void ReadEvents();

private:
	struct Executable {
		FileDescriptor file;  // O_PATH, for marking the very file looked at
		int watch = -1;       // inotify's, without fanotify
		bool watched = false;
	};

	void OpenFanotify();
	bool Watch(Executable& executable, const std::string& path);
	void Unwatch(Executable& executable);
	void FollowFolders(const std::map<std::string, std::set<std::string>>&
		wanted);
	void ReadFanotify();
	void ReadInotify();
	void Say(const std::string& what, int error, const char* consequence);

	Dispatcher& fDispatcher;
	EventHandler fOnEvent;
	ChangeHandler fOnChange;
	std::map<FileId, Executable> fExecutables;
	// The names wanted in each watched folder, by watch.
	std::map<int, std::set<std::string>> fFolders;
	int fUnwatchedExecutables;
	int fUnwatchedFolders;
	// Why there is no inotify, when there is none.
	int fInotifyError;
	std::set<std::string> fSaid;
	// Each source goes before the descriptor it waits on.
	FileDescriptor fFanotify;
	Dispatcher::Source fFanotifySource;
	FileDescriptor fInotify;
	Dispatcher::Source fInotifySource;
};

}

#endif
