// The events of the port folder and of the signature table's folder, from
// one inotify instance: a port's file made, touched once its socket is
// bound, moved in or gone, as facts for the tracker; for the table's
// folder, only that something changed there. Without the port folder's
// events no application is followed, so an application cannot start
// without them.
#pragma once

#include <functional>
#include <vector>

#include "linux/loop/Dispatcher.h"
#include "linux/roster/tracker/Facts.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

class FolderWatch {
public:
	struct Events {
		std::vector<Fact> ports;
		bool tableFolder = false;  // something changed in the table's folder
		bool lost = false;         // the kernel dropped events
	};

	// `onEvents` runs on the platform thread, with the dispatcher's lock
	// held, when events are there to be read.
	FolderWatch(Dispatcher& dispatcher, std::function<void()> onEvents);
	~FolderWatch();

	// The port folder that was checked, whatever its path names later.
	int PortFolder() const { return fPortFolder.Get(); }
	// The table's folder is there but cannot be watched: changes of the
	// table are seen only by looking.
	bool IsTableUnwatched() const { return fTableUnwatched; }

	Events ReadEvents();

private:
	FileDescriptor fPortFolder;
	// Each source goes before the descriptor it waits on.
	FileDescriptor fInotify;
	Dispatcher::Source fSource;
	int fPortWatch;
	int fTableWatch;
	bool fTableUnwatched;
};

}
