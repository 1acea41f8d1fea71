#include "linux/roster/RosterWatch.h"

#include <AppDefs.h>
#include <Message.h>
#include <Roster.h>

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "linux/resources/AppIdentity.h"
#include "linux/process/Visibility.h"
#include "linux/support/Descriptors.h"
#include "linux/loop/Dispatcher.h"
#include "linux/support/Fatal.h"
#include "linux/table/PidFile.h"
#include "linux/ports/PortFile.h"
#include "linux/roster/TeamTable.h"

namespace BPrivate {

namespace {

const bigtime_t kScanInterval = 100000;
// How long every process is looked at after a table program was opened by
// a process the watch does not name.
const bigtime_t kLookAgainFor = 1000000;
// How long a process that opened a table program to run it is looked at
// again until it runs it. A run that fails says so sooner (a close).
const bigtime_t kPendingLimit = 10000000;
const bigtime_t kFirstRetry = 1000;


std::string
Folder(const std::string& path)
{
	return path.substr(0, path.rfind('/'));
}


// Only a process of a user seen here can be an application here.
bool
IsOfVisibleUser(const Process& process)
{
	ProcessIds ids;
	return process.ReadIds(ids) && IsVisibleProcess(ids);
}


itimerspec
Interval(bigtime_t first, bigtime_t interval)
{
	itimerspec spec = {};
	spec.it_value.tv_sec = first / 1000000;
	spec.it_value.tv_nsec = (first % 1000000) * 1000;
	spec.it_interval.tv_sec = interval / 1000000;
	spec.it_interval.tv_nsec = (interval % 1000000) * 1000;
	return spec;
}

}


RosterWatch::RosterWatch(Dispatcher& dispatcher)
	:
	fDispatcher(dispatcher),
	fPortWatch(-1),
	fTableWatch(-1),
	fLookAtAllUntil(0),
	fTableUnwatched(false),
	fMissed(false),
	fCatchingUp(false),
	fFreedWhileCatchingUp(false),
	fTiming(kIdle),
	fRetries(0),
	fTimerFailed(false)
{
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	// Sources first, then the snapshot: a launch between the two is then
	// seen twice, never missed, and the second sighting is ignored.
	WatchDirectories();
	fPrograms = std::make_unique<ProgramWatch>(fDispatcher,
		[this](const ProgramWatch::Event& event) { ProgramEvent(event); },
		[this](bool eventsLost) { ProgramsChanged(eventsLost); });
	fTable = SignatureTable::Current();
	fPrograms->Follow(*fTable);
	fTableFiles = TableFiles(*fTable);
	FindPorts();
	LookAtEveryProcess();
	UpdateTimer();
}


RosterWatch::~RosterWatch()
{
	// No handler runs once the sources are gone; the rest then goes.
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	fQuitSources.clear();
	fInotifySource.Reset();
	fPrograms.reset();
	fTimerSource.Reset();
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


void
RosterWatch::WatchDirectories()
{
	// Without the port folder's events no application is followed: the
	// application cannot work.
	fInotify = FileDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
	if (!fInotify.IsValid())
		CannotStart(EX_OSERR, "cannot watch for applications", errno);
	fPortFolder = OpenPortDirectoryToStart();
	// The folder that was checked, not whatever its path names later.
	std::string folder = "/proc/self/fd/" + std::to_string(fPortFolder.Get());
	fPortWatch = inotify_add_watch(fInotify.Get(), folder.c_str(),
		IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM
			| IN_ONLYDIR);
	if (fPortWatch < 0)
		CannotStart(EX_OSERR, "cannot watch " + PortDirectory(), errno);

	// Without the table's folder's, the table is looked at by the scan
	// instead (ScanWanted).
	std::string tableFolder = Folder(SignatureTable::Path());
	fTableWatch = inotify_add_watch(fInotify.Get(), tableFolder.c_str(),
		IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM
			| IN_ATTRIB | IN_ONLYDIR);
	// A folder that is not there holds no table: nothing to watch or say.
	if (fTableWatch < 0 && errno != ENOENT) {
		fprintf(stderr, "platform: cannot watch %s: %s; programs of the "
			"signature table are looked for by scanning /proc\n",
			tableFolder.c_str(), strerror(errno));
		fTableUnwatched = true;
	}
	fInotifySource = fDispatcher.Add(fInotify.Get(),
		[this](uint32) { ReadDirectoryEvents(); });
	if (!fInotifySource.IsValid())
		CannotStart(EX_OSERR, "cannot wait for applications", errno);
}


team_id
RosterWatch::TeamFor(const char* signature)
{
	if (signature == nullptr)
		return -1;
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	CatchUp();
	std::vector<RunningApp> apps;
	for (const auto& [team, app] : fKnown)
		apps.push_back(app);
	const RunningApp* first = FirstWithSignature(apps, signature);
	return first != nullptr ? TeamTable::Bind(first->process) : -1;
}


void
RosterWatch::CatchUp()
{
	// Quits first, as the platform thread serves them.
	std::vector<team_id> ended;
	for (const auto& [team, app] : fKnown) {
		if (app.process->HasEnded())
			ended.push_back(team);
	}
	for (team_id team : ended)
		Quit(team);
	ReadDirectoryEvents();
	fPrograms->ReadEvents();
	if (fTiming == kScanning)
		Scan();
	else
		LookAtFollowed();
	UpdateTimer();
}


void
RosterWatch::ReadDirectoryEvents()
{
	alignas(inotify_event) char buffer[16384];
	bool tableChanged = false;
	for (;;) {
		ssize_t size = read(fInotify.Get(), buffer, sizeof(buffer));
		if (size <= 0)
			break;
		for (char* next = buffer; next < buffer + size;) {
			const inotify_event* event
				= reinterpret_cast<const inotify_event*>(next);
			next += sizeof(inotify_event) + event->len;
			if (event->wd == fTableWatch) {
				tableChanged = tableChanged
					|| SignatureTable::Current() != fTable;
				continue;
			}
			if ((event->mask & IN_Q_OVERFLOW) != 0) {
				// Events were lost: catch up with the ports there are now,
				// and with the table.
				FindPorts();
				tableChanged = true;
				continue;
			}
			PortName name;
			if (event->wd != fPortWatch || event->len == 0
				|| !ParsePortFileName(event->name, name))
				continue;
			// A port's file is made a moment before its socket is bound
			// there (IN_CREATE); its application touches it once it is
			// (IN_ATTRIB), and is proven then if not before.
			if ((event->mask & (IN_CREATE | IN_ATTRIB | IN_MOVED_TO)) != 0) {
				if (fEndedPorts.count(event->name) != 0)
					continue;
				errno = 0;
				if (auto port = PortFile::Open(fPortFolder.Get(), event->name))
					Launched(PortApp(*port));
				else if (IsDescriptorShortage(errno))
					Missed();
				else if ((event->mask & (IN_CREATE | IN_ATTRIB)) != 0
					&& PortFile::IsPortOfEndedProcess(fPortFolder.Get(),
						event->name))
					LaunchedAndQuit(event->name);
				else if ((event->mask & IN_ATTRIB) != 0)
					FollowEndingPort(event->name);
				continue;
			}
			// Only the known application's own port going is its quit.
			auto found = fKnown.find(name.team);
			if (found != fKnown.end()
				&& found->second.portFile == event->name)
				Quit(name.team);
			fEndedPorts.erase(event->name);
		}
	}
	if (tableChanged)
		TableChanged();
}


void
RosterWatch::FindPorts()
{
	bool missed = false;
	std::vector<std::unique_ptr<PortFile>> ports = PortFile::Find(
		[](const PortName&) { return true; }, &missed);
	if (missed)
		Missed();
	// Known ports that are gone went while nobody was looking; none is
	// taken for gone while some could not be checked.
	std::vector<team_id> gone;
	for (const auto& [team, app] : fKnown) {
		if (!missed && app.HasPort() && std::none_of(ports.begin(), ports.end(),
				[&app](const auto& port) {
					return PortFileName(port->Name()) == app.portFile; }))
			gone.push_back(team);
	}
	for (team_id team : gone)
		Quit(team);
	for (const auto& port : ports)
		Launched(PortApp(*port));
}


void
RosterWatch::TableChanged()
{
	fTable = SignatureTable::Current();
	fPrograms->Follow(*fTable);
	fTableFiles = TableFiles(*fTable);
	fTimerFailed = false;
	// Programs the table names now, or no longer, change kind at once.
	LookAtEveryProcess();
	UpdateTimer();
}


void
RosterWatch::ProgramEvent(const ProgramWatch::Event& event)
{
	if (event.pid < 0) {
		// Any process may be the one that opened it, and it may not run it
		// yet.
		if (event.opened)
			fLookAtAllUntil = system_time() + kLookAgainFor;
		return;
	}
	// Those caught while their exec was under way began it before this
	// one: looked at first, launches are announced in the order they
	// happen.
	if (event.opened && fPending.count(event.pid) == 0)
		LookAtPending();
	LookAt(event.pid, event.opened && !event.closed);
	// The last close of a run may come from another process of it than
	// the one that ran something else.
	if (event.closed)
		LookAtFollowed();
	UpdateTimer();
}


void
RosterWatch::ProgramsChanged(bool eventsLost)
{
	// A file replaced is another program: what runs it now was not seen.
	if (fPrograms->Follow(*fTable) || eventsLost) {
		fTableFiles = TableFiles(*fTable);
		LookAtEveryProcess();
	} else {
		// A pid file may name another process now: the one it named quits
		// first.
		LookAtFollowed();
		LookAtPidFiles();
	}
	UpdateTimer();
}


bool
RosterWatch::ScanWanted() const
{
	// Changes of the table are seen only by looking, where its folder is
	// not watched.
	if (fTableUnwatched)
		return true;
	if (fTable->IsEmpty())
		return false;
	return !fPrograms->NamesProcesses() || !fPrograms->WatchesExecutables()
		|| !fPrograms->WatchesFolders();
}


void
RosterWatch::UpdateTimer()
{
	Timing wanted = ScanWanted() ? kScanning
		: fPending.empty() ? kIdle : kRetrying;
	if (wanted != kRetrying)
		fRetries = 0;
	if (wanted == fTiming || fTimerFailed)
		return;

	if (!fTimer.IsValid()) {
		FileDescriptor timer(timerfd_create(CLOCK_MONOTONIC,
			TFD_NONBLOCK | TFD_CLOEXEC));
		if (timer.IsValid()) {
			fTimerSource = fDispatcher.Add(timer.Get(),
				[this](uint32) { TimerExpired(); });
		}
		if (!fTimerSource.IsValid()) {
			// Said once: the table's programs may go unseen until it
			// changes.
			fTimerFailed = true;
			fprintf(stderr, "platform: cannot start the scan of /proc: %s; "
				"programs of the signature table may go unseen\n",
				strerror(errno));
			return;
		}
		fTimer = std::move(timer);
	}
	// Processes that may still be running a program are looked at soon,
	// then less and less often.
	bigtime_t retry = std::min(kScanInterval, kFirstRetry << fRetries);
	itimerspec spec = wanted == kScanning
		? Interval(kScanInterval, kScanInterval)
		: wanted == kRetrying ? Interval(retry, 0) : Interval(0, 0);
	if (timerfd_settime(fTimer.Get(), 0, &spec, nullptr) != 0) {
		fTimerFailed = true;
		fprintf(stderr, "platform: cannot start the scan of /proc: %s; "
			"programs of the signature table may go unseen\n",
			strerror(errno));
		return;
	}
	if (wanted == kRetrying && retry < kScanInterval)
		fRetries++;
	fTiming = wanted;
}


void
RosterWatch::TimerExpired()
{
	uint64_t expirations;
	if (read(fTimer.Get(), &expirations, sizeof(expirations)) <= 0)
		return;
	if (fTiming == kScanning)
		Scan();
	else {
		fTiming = kIdle;
		LookAtFollowed();
	}
	UpdateTimer();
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
	if (!fPrograms->WatchesFolders() && fPrograms->Follow(*fTable)) {
		fTableFiles = TableFiles(*fTable);
		LookAtEveryProcess();
		return;
	}

	// Those followed first, so that one a pid file no longer names quits
	// before the one it names now is launched. Then one read of /proc, and
	// a look at the processes that are new: any other that runs a table
	// program has opened it since it was seen.
	LookAtFollowed();
	std::vector<ProcessEntry> now = ReadProcessList();
	if (!fPrograms->WatchesExecutables() || system_time() < fLookAtAllUntil) {
		for (const ProcessEntry& entry : now)
			LookAt(entry.pid);
	} else {
		for (const ProcessEntry& entry : NewProcesses(now, fSeen))
			LookAt(entry.pid);
	}
	fSeen = std::move(now);
	LookAtPidFiles();
}


void
RosterWatch::LookAtEveryProcess()
{
	fSeen = ReadProcessList();
	for (const ProcessEntry& entry : fSeen)
		LookAt(entry.pid);
}


void
RosterWatch::LookAtFollowed()
{
	// Table programs that may have run something else since, children
	// forked from them that may have run something new, and processes
	// that may run one by now.
	std::set<pid_t> followed;
	for (const auto& [team, app] : fKnown) {
		if (!app.HasPort())
			followed.insert(team);
	}
	for (const auto& [pid, inherited] : fForkedChildren)
		followed.insert(pid);
	for (const auto& [pid, pending] : fPending)
		followed.insert(pid);
	for (pid_t pid : followed)
		LookAt(pid, fPending.count(pid) != 0);
}


void
RosterWatch::LookAtPending()
{
	std::vector<pid_t> pending;
	for (const auto& [pid, entry] : fPending)
		pending.push_back(pid);
	for (pid_t pid : pending)
		LookAt(pid, true);
}


void
RosterWatch::LookAtPidFiles()
{
	for (const SignatureTable::Entry& entry : fTable->Entries()) {
		if (entry.pidFile.empty())
			continue;
		PidFile file = PidFile::Read(entry.pidFile);
		if (file.state == PidFile::kNamed)
			LookAt(file.pid);
	}
}


void
RosterWatch::LookAt(pid_t pid, bool execUnderWay)
{
	auto known = fKnown.find(pid);
	if (known != fKnown.end() && known->second.HasPort())
		return;
	auto pending = fPending.find(pid);
	auto forked = fForkedChildren.find(pid);
	// The executable first: it rules out nearly every process for the cost
	// of one call.
	if (known == fKnown.end() && pending == fPending.end()
		&& forked == fForkedChildren.end() && !execUnderWay) {
		FileId executable;
		if (!ExecutableIdOf(pid, executable)
			|| fTableFiles.count(executable) == 0)
			return;
	}

	// The process followed, while it runs; otherwise whichever has the pid
	// now.
	std::shared_ptr<Process> process;
	if (known != fKnown.end() && !known->second.process->HasEnded())
		process = known->second.process;
	else if (pending != fPending.end() && !pending->second.process->HasEnded())
		process = pending->second.process;
	else {
		if (known != fKnown.end())
			Quit(pid);
		if (pending != fPending.end()) {
			fPending.erase(pending);
			execUnderWay = false;
		}
		process = Process::Open(pid);
	}
	if (process == nullptr) {
		if (IsDescriptorShortage(errno)) {
			Missed();
			return;
		}
		fPending.erase(pid);
		fForkedChildren.erase(pid);
		return;
	}
	if (forked != fForkedChildren.end()) {
		std::string vector;
		if (process->ReadFile("auxv", vector) && vector == forked->second)
			return;
		fForkedChildren.erase(forked);
	}

	RunningApp app;
	std::string inherited;
	TableMatch match = MatchTable(process, *fTable, app, &inherited);
	// One that may soon be an application, or no longer one, is looked at
	// again a while; a known one stays meanwhile.
	pending = fPending.find(pid);
	bool waited = pending != fPending.end()
		&& system_time() - pending->second.since > kPendingLimit;
	bool mayRunIt = match == kNotNamed && execUnderWay
		&& fKnown.count(pid) == 0 && IsOfVisibleUser(*process);
	if (!waited && (match == kNotYetKnown || mayRunIt)) {
		fPending.try_emplace(pid, Pending{process, system_time()});
		return;
	}
	fPending.erase(pid);

	known = fKnown.find(pid);
	if (known != fKnown.end()) {
		// A table program that ran something else is no longer that
		// application.
		if (match == kTableApp && app.signature == known->second.signature)
			return;
		Quit(pid);
	}
	if (match == kTableApp) {
		// Another of its signature that is no longer one (the pid file
		// named it before) quits first.
		std::vector<pid_t> others;
		for (const auto& [team, other] : fKnown) {
			if (!other.HasPort() && other.signature == app.signature)
				others.push_back(team);
		}
		for (pid_t other : others)
			LookAt(other);
		Launched(app);
	} else if (match == kForkedChild)
		fForkedChildren[pid] = inherited;
}


void
RosterWatch::Missed()
{
	fMissed = true;
	SayDescriptorShortage(true);
}


void
RosterWatch::Launched(RunningApp app)
{
	team_id team = app.process->Pid();
	auto found = fKnown.find(team);
	if (found != fKnown.end()) {
		if (found->second.process->StartTime() == app.process->StartTime())
			return;
		// The pid was taken again after an end that was not seen yet.
		Quit(team);
	}

	// Its flags, as its executable states them.
	AppIdentity identity;
	std::string problem;
	FileDescriptor executable = app.process->OpenFile("exe");
	if (executable.IsValid()
		&& ReadIdentity(executable.Get(), identity, problem) == B_OK)
		app.flags = identity.flags;

	// Its end is its quit. The source has a token of its own, but the
	// pidfd's readiness is checked all the same: only this process's end
	// is this application's quit.
	std::weak_ptr<Process> process = app.process;
	Dispatcher::Source source = fDispatcher.Add(app.process->Descriptor(),
		[this, team, process](uint32) {
			auto known = fKnown.find(team);
			if (known != fKnown.end() && known->second.process == process.lock()
				&& known->second.process->HasEnded())
				Quit(team);
		}, Dispatcher::kFirst);
	if (!source.IsValid()) {
		fprintf(stderr, "platform: cannot follow team %d: %s; it is not "
			"announced\n", (int)team, strerror(errno));
		return;
	}

	TeamTable::Bind(app.process);
	Notify(B_SOME_APP_LAUNCHED, app.signature, team, app.flags);
	if (app.process->HasEnded()) {
		// Gone already: it still launched, and then it quit; its port, if
		// still there, is not that application once more.
		if (app.HasPort())
			fEndedPorts.insert(app.portFile);
		TeamTable::Ended(*app.process);
		Notify(B_SOME_APP_QUIT, app.signature, team, app.flags);
		return;
	}
	fKnown[team] = app;
	fQuitSources[team] = std::move(source);
}


void
RosterWatch::LaunchedAndQuit(const std::string& portFile)
{
	PortName name;
	if (!ParsePortFileName(portFile, name) || fKnown.count(name.team) != 0
		|| !TeamTable::BindEnded(name.team))
		return;
	fEndedPorts.insert(portFile);
	// Its executable is out of reach now: the default flags.
	uint32 flags = RunningApp().flags;
	Notify(B_SOME_APP_LAUNCHED, name.signature, name.team, flags);
	Notify(B_SOME_APP_QUIT, name.signature, name.team, flags);
}


void
RosterWatch::FollowEndingPort(const std::string& portFile)
{
	// Bound, and no longer held: its process is on its way out, its
	// descriptors closed before it has ended (a kill right after binding).
	// Its end makes the port a launch and a quit. Only a socket of a user
	// seen here is waited for, so that nobody else's names can make the
	// roster hold descriptors.
	PortName name;
	struct stat file;
	if (fEndingPorts.count(portFile) != 0
		|| !ParsePortFileName(portFile, name)
		|| fstatat(fPortFolder.Get(), portFile.c_str(), &file,
			AT_SYMLINK_NOFOLLOW) != 0
		|| !S_ISSOCK(file.st_mode) || !IsVisibleUser(file.st_uid))
		return;
	std::shared_ptr<Process> process = Process::Open(name.team,
		name.startTime);
	if (process == nullptr) {
		if (IsDescriptorShortage(errno))
			Missed();
		else if (PortFile::IsPortOfEndedProcess(fPortFolder.Get(), portFile))
			LaunchedAndQuit(portFile);
		return;
	}
	std::weak_ptr<Process> followed = process;
	Dispatcher::Source source = fDispatcher.Add(process->Descriptor(),
		[this, portFile, followed](uint32) {
			auto found = fEndingPorts.find(portFile);
			if (found == fEndingPorts.end()
				|| found->second.process != followed.lock()
				|| !found->second.process->HasEnded())
				return;
			fEndingPorts.erase(found);
			if (PortFile::IsPortOfEndedProcess(fPortFolder.Get(), portFile))
				LaunchedAndQuit(portFile);
		}, Dispatcher::kFirst);
	if (source.IsValid())
		fEndingPorts[portFile] = EndingPort{process, std::move(source)};
}


void
RosterWatch::Quit(team_id team)
{
	auto found = fKnown.find(team);
	if (found == fKnown.end())
		return;
	{
		RunningApp app = std::move(found->second);
		fKnown.erase(found);
		fQuitSources.erase(team);
		// A port left behind is not that application once more.
		if (app.HasPort() && faccessat(fPortFolder.Get(),
				app.portFile.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
			fEndedPorts.insert(app.portFile);
		TeamTable::Ended(*app.process);
		Notify(B_SOME_APP_QUIT, app.signature, team, app.flags);
	}

	// Its descriptor is free again: what could not be checked for want of
	// one is checked now.
	if (fCatchingUp)
		fFreedWhileCatchingUp = true;
	else if (fMissed)
		LookAgainAfterShortage();
}


void
RosterWatch::LookAgainAfterShortage()
{
	// The look finds applications that ended meanwhile, and their quits
	// free more descriptors: it goes on while it was short of some and
	// quits freed more, so that it never stops short with nothing left
	// whose end would bring it back.
	fCatchingUp = true;
	do {
		fMissed = false;
		fFreedWhileCatchingUp = false;
		FindPorts();
		LookAtEveryProcess();
	} while (fMissed && fFreedWhileCatchingUp);
	SayDescriptorShortage(fMissed);
	fCatchingUp = false;
}


void
RosterWatch::Notify(uint32 what, const std::string& signature, team_id team,
	uint32 flags)
{
	uint32 event = what == B_SOME_APP_LAUNCHED
		? B_REQUEST_LAUNCHED : B_REQUEST_QUIT;
	BMessage notice(what);
	notice.AddString("be:signature", signature.c_str());
	notice.AddInt32("be:team", team);
	notice.AddInt32("be:flags", static_cast<int32>(flags));
	for (const Watcher& watcher : fWatchers) {
		if ((watcher.mask & event) != 0)
			watcher.target.SendMessage(&notice);
	}
}

}
