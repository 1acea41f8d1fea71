// Launch and quit notices for the roster's watchers. Applications built on
// this platform are seen through their ports appearing and going in the
// port folder (inotify); programs named by the signature table through the
// kernel's process events where the process may listen to them (root),
// otherwise through a scan of /proc at a short fixed interval. Every known
// application is held by its process descriptor, whose end is its quit.
#ifndef _LINUX_ROSTER_WATCH_H
#define _LINUX_ROSTER_WATCH_H

#include <Messenger.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "AppLookup.h"
#include "Dispatcher.h"
#include "FileDescriptor.h"

namespace BPrivate {

class RosterWatch {
public:
	explicit RosterWatch(Dispatcher& dispatcher);
	~RosterWatch();

	void AddWatcher(const BMessenger& target, uint32 mask);
	void RemoveWatcher(const BMessenger& target);
	bool HasWatchers() const { return !fWatchers.empty(); }

	// Whether table programs are seen through the kernel's process events
	// rather than by scanning.
	bool UsesProcessEvents() const { return fConnector.IsValid(); }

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

	void WatchDirectories();
	bool OpenConnector();
	void UpdateScan();

	void CatchUp();
	void ReadDirectoryEvents();
	void ReadProcessEvents();
	void FindPorts();
	void Scan();
	void CheckTableProgram(pid_t pid, const SignatureTable& table);

	// An application could not be checked for want of descriptors.
	void Missed();
	void Launched(RunningApp app);
	void LaunchedAndQuit(const std::string& portFile);
	void Quit(team_id team);
	void Notify(uint32 what, const std::string& signature, team_id team,
		uint32 flags);

	Dispatcher& fDispatcher;
	std::map<team_id, RunningApp> fKnown;
	// Children forked from table programs that the scan has seen, with the
	// auxiliary vector they inherited: they are no application until they
	// run something new, even once their parent has gone.
	std::map<pid_t, std::string> fForkedChildren;
	std::vector<Watcher> fWatchers;
	FileDescriptor fPortFolder;
	// Each source goes before the descriptor it waits on.
	FileDescriptor fInotify;
	Dispatcher::Source fInotifySource;
	int fPortWatch;
	int fTableWatch;
	FileDescriptor fConnector;
	Dispatcher::Source fConnectorSource;
	FileDescriptor fScanTimer;
	Dispatcher::Source fScanSource;
	// The table's folder is there but cannot be watched: the scan runs
	// whatever the table holds.
	bool fTableUnwatched;
	bool fScanFailed;
	// An application could not be checked for want of descriptors: all are
	// checked again once a followed one's end frees one.
	bool fMissed;
	// The end of each known application's process.
	std::map<team_id, Dispatcher::Source> fQuitSources;
	// Port files still there whose application has been announced as
	// ended, until they go.
	std::set<std::string> fEndedPorts;
};

}

#endif
