// Launch and quit notices for the roster's watchers. The roster's sources
// report what happens as facts to one tracker, which decides what is an
// application (tracker/Tracker.h): applications built on this platform
// are seen through their ports appearing and going in the port folder
// (sources/FolderWatch.h); programs named by the signature table through
// events about their executables (sources/ProgramWatch.h), and where those
// do not name the process (any user but root), through a cheap scan of
// /proc at a short fixed interval (sources/ProcScan.h). Every known
// application is held by its process descriptor, whose end is its quit.
// The settings of the wall clock are followed for what pid files say
// (PidFileHistory.h), and never lead to another look at a process.
#pragma once

#include <Messenger.h>

#include <memory>
#include <vector>

#include "linux/loop/Dispatcher.h"
#include "linux/roster/sources/ClockWatch.h"
#include "linux/roster/sources/FolderWatch.h"
#include "linux/roster/adapters/LinuxHost.h"
#include "linux/roster/adapters/MissingPidFiles.h"
#include "linux/roster/sources/ProcScan.h"
#include "linux/roster/sources/ProgramWatch.h"
#include "linux/roster/tracker/Tracker.h"
#include "linux/table/SignatureTable.h"

namespace BPrivate {

class RosterWatch {
public:
	explicit RosterWatch(Dispatcher& dispatcher);
	~RosterWatch();

	void AddWatcher(const BMessenger& target, uint32 mask);
	void RemoveWatcher(const BMessenger& target);
	bool HasWatchers() const { return !fWatchers.empty(); }

	// Of the applications with the signature that the notices have
	// announced, the one that started first, once every event that has
	// happened is handled; -1 when there is none. So the lookup and the
	// notices never disagree on what an application is.
	team_id TeamFor(const char* signature);

	// Looks at the signature table now, as if its folder had changed.
	void ReadTableAgain();

private:
	struct Watcher {
		BMessenger target;
		uint32 mask;
	};

	// Hands the facts queued to the tracker, then sets the timer for what
	// it waits for.
	void Settle();
	void PostFolderEvents();
	void TableChanged();
	void ProgramEvent(const ProgramWatch::Event& event);
	void ProgramsChanged(bool eventsLost);
	bool ScanWanted() const;
	void Tick(ProcScan::Timing timing);
	void Scan();
	void Notify(const Notice& notice);

	std::vector<Watcher> fWatchers;
	// The table that the programs are followed for.
	std::shared_ptr<const SignatureTable> fTable;
	// Sources first, then what their handlers reach.
	std::unique_ptr<FolderWatch> fFolders;
	std::unique_ptr<ProgramWatch> fPrograms;
	std::unique_ptr<ProcScan> fScan;
	std::unique_ptr<ClockWatch> fClock;
	std::unique_ptr<MissingPidFiles> fMissingPidFiles;
	std::unique_ptr<LinuxHost> fHost;
	std::unique_ptr<Tracker> fTracker;
	Dispatcher& fDispatcher;
};

}
