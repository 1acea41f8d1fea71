// The roster's decisions. Its sources report what happened as facts
// (Facts.h); the tracker takes them from its queue one at a time and turns
// them into launch and quit notices and into the answer of TeamFor. It
// reads nothing itself: what it needs to know of its user, processes,
// ports, the clock and team ids comes through its host (TrackerHost.h).
// What a look makes of a process it follows, by its state, is the table
// of TrackerStates.h.
//
// Each process it follows has one state: pending (it opened a table
// program and may not run it yet, or what decides cannot be read yet), a
// forked child of a table program (no application until it runs something
// new), a member of an application's tree (it runs the program of a line
// with memory=tree and descends from that line's application: no
// application while it runs that program, even once the application has
// ended), another user's process that a line would take but does not name
// the user of (said once), root's process whose program this process may
// not read but whose name a table program has (said once), a run of a
// table program beyond the applications announced of its signature, or an
// application. Of a signature at most two runs of table programs are
// announced at a time, the one watched and a second; the others (a crowd
// of copies) are neither held nor announced, and when an announced one
// quits, the oldest of them that still runs is announced in its place, so
// that following a thousand copies costs what following two does. Ports
// are followed by their
// files: those whose application was announced as ended, and those bound
// and no longer held, whose process is on its way out. A handler that
// learns that more is to be looked at puts that on the queue ahead of what
// was there, so nothing is handled inside the handling of something else.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "linux/roster/tracker/Facts.h"
#include "linux/roster/tracker/TableMatch.h"
#include "linux/roster/tracker/TrackerHost.h"
#include "linux/roster/tracker/TrackerStates.h"

namespace BPrivate {

class Tracker {
public:
	explicit Tracker(TrackerHost& host);

	void Post(Fact fact);
	// Handles every fact queued, and those they lead to.
	void Run();

	// Of the applications with the signature that the notices have
	// announced, the one that started first; -1 when there is none.
	team_id TeamFor(const std::string& signature);
	// Whether a process waits for another look (pending, or an
	// application whose match cannot be read yet).
	bool HasUnsure() const;

private:
	typedef std::shared_ptr<const SignatureTable::Entry> HeldEntry;

	struct Tracked {
		explicit Tracked(TrackedState trackedState,
			std::shared_ptr<Candidate> trackedProcess = nullptr)
			: state(trackedState), process(std::move(trackedProcess)) {}

		TrackedState state;
		// None for a forked child, a member, another user's process,
		// root's that cannot be read and a run left unannounced, which are
		// not held.
		std::shared_ptr<Candidate> process;
		// Theirs but a forked child's: whether the pid is still theirs.
		uint64 startTime = 0;
		// Since when it waits to be looked at again.
		std::optional<bigtime_t> unsureSince;
		// A forked child's auxiliary vector; kept by an application that
		// such a child became by making a port, whose quit leaves it a
		// forked child again.
		std::string inherited;
		// An application's, a member's or a run left unannounced.
		std::string signature;
		std::string portFile;   // an application's
		uint32 flags = 0;       // an application's
		// A table program's application's line, with copies of its texts
		// (SignatureTable::Hold).
		HeldEntry entry;
	};

	// A port bound and no longer held, whose process is on its way out.
	struct EndingPort {
		PortName name;
		std::shared_ptr<Candidate> process;
	};

	// One handler for each kind of fact (Facts.h).
	void On(Facts::PortAppeared& fact);
	void On(Facts::PortGone& fact);
	void On(Facts::PortsLost& fact);
	void On(Facts::ProgramRun& fact);
	void On(Facts::TableChanged& fact);
	void On(Facts::ProgramsReplaced& fact);
	void On(Facts::PidFilesChanged& fact);
	void On(Facts::ScanDue& fact);
	void On(Facts::FollowedDue& fact);
	void On(Facts::Ended& fact);
	void On(Facts::LookupDue& fact);
	void On(Facts::LookAt& fact);
	void On(Facts::LookAtEach& fact);
	void On(Facts::LookAgain& fact);
	void On(Facts::PidFilesDue& fact);
	void On(Facts::Launch& fact);
	void On(Facts::DescriptorFreed& fact);
	void On(Facts::CatchUpDone& fact);
	void On(Facts::PromoteDue& fact);

	void LookAtEach(std::vector<pid_t> pids);
	void Then(Fact fact);

	// Proves the port of the fact, with those of the port facts queued.
	void ProveQueuedPorts(Facts::PortAppeared& fact);
	void FindPorts();
	void QuitEnded();
	void LookAtEveryProcess();
	void LookAtFollowed();
	void LookAtPidFiles();
	// A look at a pid: the process it names is reached, then matched, and
	// what the match says is decided.
	void LookAt(pid_t pid, bool underWay);
	// The followed one of the pid, checked by its executable first, or
	// null when it is not to be looked at further.
	Tracked* LookFirst(pid_t pid, bool underWay, bool& done);
	std::shared_ptr<Candidate> Reach(pid_t pid, Tracked*& tracked,
		bool& underWay);
	// Forgets what the pid was followed as when the process is no longer
	// that.
	void ForgetNewcomer(const Candidate& process, Tracked*& tracked);
	void Decide(const std::shared_ptr<Candidate>& process,
		Tracked* tracked, bool underWay);
	// What a look makes of a process followed (TrackerStates.h): false
	// when it stays as it was.
	bool Leaves(pid_t pid, Tracked*& tracked, TableMatch match,
		std::string_view signature, bool& saidSecond);
	void DecideAnew(const std::shared_ptr<Candidate>& process,
		TableMatch match, const std::optional<SignatureTable::Entry>& entry,
		const std::string& inherited, bool saidSecond);
	void TellOtherUser(const Candidate& process,
		const SignatureTable::Entry& entry);
	// Whether the ancestor is an application of the signature that is
	// followed, or a member of its tree; none when its pid is not
	// followed (KnownTree).
	std::optional<bool> KnowsOfTree(const Candidate& ancestor,
		const std::string& signature) const;
	// A look at a pid whose program this process may not read.
	void LookAtUnreadable(pid_t pid, Tracked* tracked);
	bool WaitsForAnotherLook(const std::shared_ptr<Candidate>& process,
		Tracked* tracked, TableMatch match, bool underWay);
	void Launched(const std::shared_ptr<Candidate>& process,
		const std::string& signature, const HeldEntry& entry,
		const std::string& portFile, bool saidSecond);
	// Whether a run of a table program is left unannounced, as a crowd's.
	bool LeftInCrowd(const std::shared_ptr<Candidate>& process,
		const std::string& signature, const HeldEntry& entry,
		bool saidSecond);
	// The applications of the signature announced and not yet quit.
	int Announced(std::string_view signature) const;
	// A look at the oldest run of the signature left unannounced, when
	// there is one.
	void PromoteDue(const std::string& signature);
	void Promote(const std::string& signature);
	void AddToCrowd(const std::shared_ptr<Candidate>& process,
		const std::string& signature);
	void LaunchedAndQuit(const std::string& portFile, const PortName& name);
	void FollowEndingPort(const std::string& portFile, const PortName& name);
	void Quit(pid_t team);
	void Shortage();
	void CatchUp();
	void Announce(uint32 what, const std::string& signature, team_id team,
		uint32 flags);

	TrackerHost& fHost;
	std::deque<Fact> fQueue;
	// What the fact being handled leads to, handled next.
	std::vector<Fact> fNext;
	bool fRunning;

	std::shared_ptr<const SignatureTable> fTable;
	std::set<FileId> fTableFiles;
	std::set<std::string> fTableNames;
	std::map<pid_t, Tracked> fProcesses;
	std::map<std::string, int, std::less<>> fAnnounced;
	// The runs left unannounced by signature, oldest first, as (start
	// time, pid); an entry of one that has left the crowd since is dropped
	// when met.
	std::map<std::string, std::set<std::pair<uint64, pid_t>>> fCrowds;
	size_t fCrowdEntries;
	// Ports bound and no longer held, by their files: their process is on
	// its way out, and its end makes each a launch and a quit.
	std::map<std::string, EndingPort> fEndingPorts;
	// Port files still there whose application was announced as ended,
	// until they go.
	std::set<std::string> fEndedPorts;
	// An application could not be checked for want of descriptors: all
	// are looked at again once a followed one's end frees one, until a
	// look finds none short or frees none.
	bool fShortage;
	bool fCatchingUp;
	bool fFreedWhileCatchingUp;
};

}
