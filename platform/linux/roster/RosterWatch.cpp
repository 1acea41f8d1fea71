#include "linux/roster/RosterWatch.h"

#include <AppDefs.h>
#include <Message.h>
#include <Roster.h>

#include "kit/Backend.h"
#include "linux/table/PidFileHistory.h"

namespace BPrivate {

RosterWatch::RosterWatch(Dispatcher& dispatcher)
	:
	fDispatcher(dispatcher)
{
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	// Sources first, then the snapshot: a launch between the two is then
	// seen twice, never missed, and the second sighting is ignored.
	fFolders = std::make_unique<FolderWatch>(fDispatcher, [this] {
		PostFolderEvents();
		Settle();
	});
	fPrograms = std::make_unique<ProgramWatch>(fDispatcher,
		[this](const ProgramWatch::Event& event) { ProgramEvent(event); },
		[this](bool eventsLost) { ProgramsChanged(eventsLost); });
	fScan = std::make_unique<ProcScan>(fDispatcher,
		[this](ProcScan::Timing timing) { Tick(timing); });
	fClock = std::make_unique<ClockWatch>(fDispatcher, [] {
		PidFileHistory::Here().ClockSet();
	});
	fMissingPidFiles = std::make_unique<MissingPidFiles>(fDispatcher);
	fHost = std::make_unique<LinuxHost>(fDispatcher, fFolders->PortFolder(),
		*fScan,
		[this](const Fact& fact) {
			fTracker->Post(fact);
			Settle();
		},
		[this](const Notice& notice) { Notify(notice); });
	fTracker = std::make_unique<Tracker>(*fHost);

	fTable = SignatureTable::Current();
	fPrograms->Follow(fTable);
	fTracker->Post(Facts::PortsLost{});
	fTracker->Post(Facts::TableChanged{fTable, fPrograms->Files(),
		fPrograms->Names()});
	Settle();
	// A long table's text and what reading and following it took in
	// passing are given back, not kept resident for the daemon's life.
	ReturnFreedMemory();
}


RosterWatch::~RosterWatch()
{
	// No handler runs once the sources are gone; the rest then goes.
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	fHost->StopFollowing();
	fFolders.reset();
	fPrograms.reset();
	fClock.reset();
	fScan->Stop();
	fMissingPidFiles.reset();
}


void
RosterWatch::AddWatcher(const BMessenger& target, uint32 mask)
{
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	RemoveWatcher(target);
	fWatchers.push_back(Watcher{target, mask});
}


void
RosterWatch::RemoveWatcher(const BMessenger& target)
{
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	std::erase_if(fWatchers, [&target](const Watcher& watcher) {
		return watcher.target == target;
	});
}


team_id
RosterWatch::TeamFor(const char* signature)
{
	if (signature == nullptr)
		return -1;
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	// Quits first, as the platform thread serves them; then every event
	// that has happened.
	fTracker->Post(Facts::LookupDue{});
	PostFolderEvents();
	fPrograms->ReadEvents();
	Settle();
	if (fScan->CurrentTiming() == ProcScan::kScanning)
		Scan();
	else
		fTracker->Post(Facts::FollowedDue{});
	Settle();
	fMissingPidFiles->Look();
	return fTracker->TeamFor(signature);
}


void
RosterWatch::ReadTableAgain()
{
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	if (SignatureTable::Current() != fTable)
		TableChanged();
	Settle();
}


void
RosterWatch::Settle()
{
	fTracker->Run();
	fScan->Update(ScanWanted() ? ProcScan::kScanning
		: fTracker->HasUnsure() ? ProcScan::kRetrying
		: ProcScan::kIdle);
}


void
RosterWatch::PostFolderEvents()
{
	FolderWatch::Events events = fFolders->ReadEvents();
	for (Fact& fact : events.ports)
		fTracker->Post(std::move(fact));
	// Events lost: the table is caught up with too.
	if (events.lost
		|| (events.tableFolder && SignatureTable::Current() != fTable))
		TableChanged();
}


void
RosterWatch::TableChanged()
{
	fTable = SignatureTable::Current();
	fPrograms->Follow(fTable);
	fScan->TryAgain();
	fTracker->Post(Facts::TableChanged{fTable, fPrograms->Files(),
		fPrograms->Names()});
	ReturnFreedMemory();
}


void
RosterWatch::ProgramEvent(const ProgramWatch::Event& event)
{
	if (event.pid < 0) {
		// Any process may be the one that opened it, and it may not run it
		// yet.
		if (event.opened)
			fScan->LookAtEveryOne();
	} else {
		fTracker->Post(Facts::ProgramRun{event.pid, event.opened,
			event.closed});
	}
	Settle();
	// A program that starts may be one whose pid file is not where its
	// line says.
	if (event.opened)
		fMissingPidFiles->Look();
}


void
RosterWatch::ProgramsChanged(bool eventsLost)
{
	// A file replaced is another program; otherwise a pid file may name
	// another process now.
	if (fPrograms->Follow(fTable) || eventsLost) {
		fTracker->Post(Facts::ProgramsReplaced{fPrograms->Files(),
			fPrograms->Names()});
	} else
		fTracker->Post(Facts::PidFilesChanged{});
	Settle();
}


bool
RosterWatch::ScanWanted() const
{
	// Changes of the table are seen only by looking, where its folder is
	// not watched.
	if (fFolders->IsTableUnwatched())
		return true;
	if (fTable->IsEmpty())
		return false;
	return !fPrograms->NamesProcesses() || !fPrograms->WatchesExecutables()
		|| !fPrograms->WatchesFolders();
}


void
RosterWatch::Tick(ProcScan::Timing timing)
{
	if (timing == ProcScan::kScanning)
		Scan();
	else
		fTracker->Post(Facts::FollowedDue{});
	Settle();
}


void
RosterWatch::Scan()
{
	// The table, and the files it names, may change unseen where their
	// folders are not watched.
	if (SignatureTable::Current() != fTable) {
		TableChanged();
		return;
	}
	if (fTable->IsEmpty())
		return;
	if (!fPrograms->WatchesFolders() && fPrograms->Follow(fTable)) {
		fTracker->Post(Facts::ProgramsReplaced{fPrograms->Files(),
			fPrograms->Names()});
		return;
	}
	fTracker->Post(Facts::ScanDue{
		fScan->ProcessesToLookAt(!fPrograms->WatchesExecutables())});
}


void
RosterWatch::Notify(const Notice& notice)
{
	uint32 event = notice.what == B_SOME_APP_LAUNCHED
		? B_REQUEST_LAUNCHED : B_REQUEST_QUIT;
	BMessage message(notice.what);
	message.AddString("be:signature", notice.signature.c_str());
	message.AddInt32("be:team", notice.team);
	message.AddInt32("be:flags", static_cast<int32>(notice.flags));
	for (const Watcher& watcher : fWatchers) {
		if ((watcher.mask & event) != 0)
			watcher.target.SendMessage(&message);
	}
}

}
