/*
 * Sets up one inotify instance over two folders and turns what it reports into facts about ports
 * and a flag for the table's folder. The constructor treats a failure on the port folder as fatal,
 * while one on the table's folder only leads to a warning or to nothing. The dispatcher's source
 * merely calls onEvents; the events stay queued until ReadEvents drains and sorts them by watch
 * descriptor.
 */
#include "linux/roster/sources/FolderWatch.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "linux/ports/PortFolder.h"
#include "linux/support/Fatal.h"
#include "linux/support/InotifyEvents.h"
#include "linux/support/Warn.h"
#include "linux/table/SignatureTable.h"

namespace BPrivate {

FolderWatch::FolderWatch(Dispatcher& dispatcher,
	std::function<void()> onEvents)
	:
	fPortWatch(-1),
	fTableWatch(-1),
	fTableUnwatched(false)
{
	fInotify = FileDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
	if (!fInotify.IsValid()) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot watch for applications", error);
	}
	fPortFolder = OpenPortFolderToStart();
	// inotify takes a path, not a descriptor; going through /proc/self/fd watches the very folder
	// that was opened, even if its path has since come to name another.
	std::string folder = "/proc/self/fd/" + std::to_string(fPortFolder.Get());
	fPortWatch = inotify_add_watch(fInotify.Get(), folder.c_str(),
		IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM
			| IN_ONLYDIR);
	if (fPortWatch < 0) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot watch " + PortFolderPath(), error);
	}

	std::string path = SignatureTable::Path();
	std::string tableFolder = path.substr(0, path.rfind('/'));
	fTableWatch = inotify_add_watch(fInotify.Get(), tableFolder.c_str(),
		IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM
			| IN_ATTRIB | IN_ONLYDIR);
	int tableError = fTableWatch < 0 ? errno : 0;
	// A folder that is not there holds no table: nothing to watch or say.
	if (fTableWatch < 0 && tableError != ENOENT) {
		WarnErrno("cannot watch " + tableFolder, tableError, "programs of the "
			"signature table are looked for by scanning /proc");
		fTableUnwatched = true;
	}
	fSource = dispatcher.Add(fInotify.Get(),
		[onEvents](uint32) { onEvents(); });
	if (!fSource.IsValid()) {
		int error = errno;
		CannotStart(EX_OSERR, "cannot wait for applications", error);
	}
}


FolderWatch::~FolderWatch()
{
	fSource.Reset();
}


FolderWatch::Events
FolderWatch::ReadEvents()
{
	Events events;
	ReadInotifyEvents(fInotify, [this, &events](const inotify_event& event) {
		// First: its watch is -1, as is that of a table's folder that is
		// not there.
		if ((event.mask & IN_Q_OVERFLOW) != 0) {
			events.lost = true;
			// Queued among the other facts, so that its place shows which of them came before the
			// loss.
			events.ports.push_back(Facts::PortsLost{});
			return;
		}
		if (event.wd == fTableWatch) {
			events.tableFolder = true;
			return;
		}
		PortName name;
		// An event without a name concerns the folder itself, and a name that does not parse is no
		// port's file.
		if (event.wd != fPortWatch || event.len == 0
			|| !ParsePortFileName(event.name, name))
			return;
		// With none of these bits, what is left for a named file is IN_DELETE or IN_MOVED_FROM:
		// the name is gone from the folder.
		if ((event.mask & (IN_CREATE | IN_ATTRIB | IN_MOVED_TO)) == 0) {
			events.ports.push_back(Facts::PortGone{event.name, name});
			return;
		}
		// A file made and then touched gives two events, and so two facts: kMade, then kBound.
		Facts::PortAppeared::How how = (event.mask & IN_CREATE) != 0
			? Facts::PortAppeared::kMade
			: (event.mask & IN_ATTRIB) != 0 ? Facts::PortAppeared::kBound
			: Facts::PortAppeared::kMovedIn;
		events.ports.push_back(Facts::PortAppeared{how, event.name, name,
			nullptr});
	});
	return events;
}

}
