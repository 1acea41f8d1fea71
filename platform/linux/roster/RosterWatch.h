// Launch and quit notices for the roster's watchers. Applications built on
// this platform are seen through their ports appearing and going in the
// port folder (inotify); programs named by the signature table through
// events about their executables (ProgramWatch.h): where those name the
// process (root), they are all there is; otherwise a cheap scan of /proc
// at a short fixed interval looks at the processes that are new, and at
// every process for a moment after one of the executables was opened.
// Every known application is held by its process descriptor, whose end is
// its quit.
#ifndef _LINUX_ROSTER_WATCH_H
#define _LINUX_ROSTER_WATCH_H

#include <Messenger.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linux/roster/AppLookup.h"
#include "linux/loop/Dispatcher.h"
#include "linux/support/FileDescriptor.h"
#include "linux/support/FileId.h"
#include "linux/process/ProcessList.h"
#include "linux/roster/ProgramWatch.h"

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

private:
	struct Watcher {
		BMessenger target;
		uint32 mask;
	};

	// A process that has opened a table program to run it, and may not
	// run it yet, or one that runs a table program whose command line or
	// pid file cannot be read yet: looked at again until that is known,
	// it ends, or a while has passed.
	struct Pending {
		std::shared_ptr<Process> process;
		bigtime_t since;
	};

	// What the timer is set for: nothing, the scan's ticks, or the next
	// look at pending processes.
	enum Timing { kIdle, kScanning, kRetrying };

	void WatchDirectories();

	void CatchUp();
	void ReadDirectoryEvents();
	void FindPorts();

	void TableChanged();
	void ProgramEvent(const ProgramWatch::Event& event);
	void ProgramsChanged(bool eventsLost);
	bool ScanWanted() const;
	void UpdateTimer();
	void TimerExpired();
	void Scan();
	void LookAtEveryProcess();
	void LookAtFollowed();
	void LookAtPending();
	void LookAtPidFiles();
	void LookAt(pid_t pid, bool execUnderWay = false);

	// An application could not be checked for want of descriptors.
	void Missed();
	void Launched(RunningApp app);
	void LaunchedAndQuit(const std::string& portFile);
	void FollowEndingPort(const std::string& portFile);
	void Quit(team_id team);
	void LookAgainAfterShortage();
	void Notify(uint32 what, const std::string& signature, team_id team,
		uint32 flags);

	Dispatcher& fDispatcher;
	std::map<team_id, RunningApp> fKnown;
	std::vector<Watcher> fWatchers;
	FileDescriptor fPortFolder;
	// Each source goes before the descriptor it waits on.
	FileDescriptor fInotify;
	Dispatcher::Source fInotifySource;
	int fPortWatch;
	int fTableWatch;

	// The table that the programs are followed for, and the files its
	// executables name.
	std::shared_ptr<const SignatureTable> fTable;
	std::set<FileId> fTableFiles;
	std::unique_ptr<ProgramWatch> fPrograms;
	// The processes in /proc at the last look, so that a scan looks only
	// at those that are new.
	std::vector<ProcessEntry> fSeen;
	// Until when every process is looked at, after an open of a table
	// program that named no process.
	bigtime_t fLookAtAllUntil;
	// Children forked from table programs that have been seen, with the
	// auxiliary vector they inherited: they are no application until they
	// run something new, even once their parent has gone.
	std::map<pid_t, std::string> fForkedChildren;
	std::map<pid_t, Pending> fPending;
	// The table's folder is there but cannot be watched: the scan runs
	// whatever the table holds.
	bool fTableUnwatched;
	// An application could not be checked for want of descriptors: all are
	// checked again once a followed one's end frees one.
	bool fMissed;
	bool fCatchingUp;
	bool fFreedWhileCatchingUp;
	// Port files still there whose application has been announced as
	// ended, until they go.
	std::set<std::string> fEndedPorts;
	// Ports whose application said they are bound when it no longer held
	// them: it is ending, and its end makes them a launch and a quit.
	struct EndingPort {
		std::shared_ptr<Process> process;
		Dispatcher::Source source;  // goes before the process it waits on
	};
	std::map<std::string, EndingPort> fEndingPorts;
	FileDescriptor fTimer;
	Dispatcher::Source fTimerSource;
	Timing fTiming;
	int fRetries;
	bool fTimerFailed;
	// The end of each known application's process.
	std::map<team_id, Dispatcher::Source> fQuitSources;
};

}

#endif
