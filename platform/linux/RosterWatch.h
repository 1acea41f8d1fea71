// Launch and quit notices for the roster's watchers. Applications built on
// this platform are seen through their ports appearing and going in
// var/run (inotify); programs named by the signature table through the
// kernel's process events where the process may listen to them (root),
// otherwise through a scan of /proc at a short fixed interval. Every known
// application is held by a process descriptor, whose end is its quit.
#ifndef _LINUX_ROSTER_WATCH_H
#define _LINUX_ROSTER_WATCH_H

#include <Messenger.h>

#include <map>
#include <vector>

#include "Registry.h"

namespace BPrivate {

class Dispatcher;

class RosterWatch {
public:
	explicit RosterWatch(Dispatcher& dispatcher);
	~RosterWatch();

	void AddWatcher(const BMessenger& target, uint32 mask);
	void RemoveWatcher(const BMessenger& target);
	bool HasWatchers() const { return !fWatchers.empty(); }

	// Whether table programs are seen through the kernel's process events
	// rather than by scanning.
	bool UsesProcessEvents() const { return fConnector >= 0; }

private:
	struct Known {
		Application application;
		int processFd;
	};
	struct Watcher {
		BMessenger target;
		uint32 mask;
	};

	void WatchDirectories();
	bool OpenConnector();
	void UpdateScan();

	void ReadDirectoryEvents();
	void ReadProcessEvents();
	void Scan();
	void CheckTableProgram(pid_t pid, const SignatureTable& table);

	void Launched(const Application& application);
	void Quit(team_id team);
	void Notify(uint32 what, const Application& application);

	Dispatcher& fDispatcher;
	std::map<team_id, Known> fKnown;
	std::vector<Watcher> fWatchers;
	int fInotify;
	int fPortWatch;
	int fTableWatch;
	int fConnector;
	int fScanTimer;
};

}

#endif
