#include "RosterWatch.h"

#include <AppDefs.h>
#include <Message.h>
#include <Roster.h>

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "AppIdentity.h"
#include "Descriptors.h"
#include "Dispatcher.h"
#include "Fatal.h"
#include "PortFile.h"
#include "Proc.h"
#include "TeamTable.h"

namespace BPrivate {

namespace {

const long kScanIntervalNanoseconds = 100 * 1000 * 1000;


std::string
Folder(const std::string& path)
{
	return path.substr(0, path.rfind('/'));
}

}


RosterWatch::RosterWatch(Dispatcher& dispatcher)
	:
	fDispatcher(dispatcher),
	fPortWatch(-1),
	fTableWatch(-1),
	fTableUnwatched(false),
	fScanFailed(false),
	fMissed(false)
{
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	// Sources first, then the snapshot: a launch between the two is then
	// seen twice, never missed, and the second sighting is ignored.
	WatchDirectories();
	if (!OpenConnector())
		UpdateScan();
	FindPorts();
	Scan();
}


RosterWatch::~RosterWatch()
{
	// No handler runs once the sources are gone; the rest then goes.
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	fQuitSources.clear();
	fInotifySource.Reset();
	fConnectorSource.Reset();
	fScanSource.Reset();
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

	// Without the table's folder's, the table's programs are looked for
	// by the scan instead (UpdateScan).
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


bool
RosterWatch::OpenConnector()
{
	// Only a privileged process may listen; others scan, as designed.
	bool privileged = geteuid() == 0;
	FileDescriptor connector(socket(AF_NETLINK,
		SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_CONNECTOR));
	sockaddr_nl address = {};
	address.nl_family = AF_NETLINK;
	address.nl_groups = CN_IDX_PROC;

	// A listen request: netlink header, connector header, operation.
	alignas(nlmsghdr) char request[NLMSG_SPACE(sizeof(cn_msg)
		+ sizeof(proc_cn_mcast_op))] = {};
	nlmsghdr* header = reinterpret_cast<nlmsghdr*>(request);
	header->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_cn_mcast_op));
	header->nlmsg_type = NLMSG_DONE;
	cn_msg* message = static_cast<cn_msg*>(NLMSG_DATA(header));
	message->id.idx = CN_IDX_PROC;
	message->id.val = CN_VAL_PROC;
	message->len = sizeof(proc_cn_mcast_op);
	proc_cn_mcast_op operation = PROC_CN_MCAST_LISTEN;
	memcpy(message->data, &operation, sizeof(operation));
	if (!connector.IsValid()
		|| bind(connector.Get(), reinterpret_cast<sockaddr*>(&address),
			sizeof(address)) != 0
		|| send(connector.Get(), request, header->nlmsg_len, 0) < 0) {
		if (privileged) {
			fprintf(stderr, "platform: cannot follow the kernel's process "
				"events: %s; /proc is scanned instead\n", strerror(errno));
		}
		return false;
	}
	Dispatcher::Source source = fDispatcher.Add(connector.Get(),
		[this](uint32) { ReadProcessEvents(); });
	if (!source.IsValid()) {
		fprintf(stderr, "platform: cannot wait for the kernel's process "
			"events: %s; /proc is scanned instead\n", strerror(errno));
		return false;
	}
	fConnector = std::move(connector);
	fConnectorSource = std::move(source);
	return true;
}


void
RosterWatch::UpdateScan()
{
	// Only a table with entries is worth scanning for, unless changes of
	// the table cannot be seen.
	bool wanted = !fConnector.IsValid()
		&& (!SignatureTable::Current()->IsEmpty() || fTableUnwatched);
	if (wanted == fScanTimer.IsValid() || (wanted && fScanFailed))
		return;
	if (!wanted) {
		fScanSource.Reset();
		fScanTimer.Reset();
		return;
	}
	FileDescriptor timer(timerfd_create(CLOCK_MONOTONIC,
		TFD_NONBLOCK | TFD_CLOEXEC));
	itimerspec interval = {};
	interval.it_interval.tv_nsec = kScanIntervalNanoseconds;
	interval.it_value.tv_nsec = kScanIntervalNanoseconds;
	Dispatcher::Source source;
	if (timer.IsValid()
		&& timerfd_settime(timer.Get(), 0, &interval, nullptr) == 0) {
		int fd = timer.Get();
		source = fDispatcher.Add(fd, [this, fd](uint32) {
			uint64_t expirations;
			if (read(fd, &expirations, sizeof(expirations)) > 0)
				Scan();
		});
	}
	if (!source.IsValid()) {
		// Said once: the table's programs go unseen until it changes.
		fScanFailed = true;
		fprintf(stderr, "platform: cannot start the scan of /proc: %s; "
			"programs of the signature table are not followed\n",
			strerror(errno));
		return;
	}
	fScanTimer = std::move(timer);
	fScanSource = std::move(source);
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
	if (fConnector.IsValid())
		ReadProcessEvents();
	else if (fScanTimer.IsValid())
		Scan();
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
				tableChanged = true;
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
	if (tableChanged) {
		// Programs the table names now, or no longer, change kind at once.
		fScanFailed = false;
		UpdateScan();
		Scan();
	}
}


void
RosterWatch::ReadProcessEvents()
{
	alignas(nlmsghdr) char buffer[8192];
	for (;;) {
		ssize_t size = recv(fConnector.Get(), buffer, sizeof(buffer), 0);
		if (size <= 0) {
			if (size < 0 && errno == ENOBUFS) {
				// Events were lost: catch up with what runs now.
				Scan();
				continue;
			}
			return;
		}
		for (nlmsghdr* header = reinterpret_cast<nlmsghdr*>(buffer);
				NLMSG_OK(header, static_cast<size_t>(size));
				header = NLMSG_NEXT(header, size)) {
			cn_msg* message = static_cast<cn_msg*>(NLMSG_DATA(header));
			if (message->id.idx != CN_IDX_PROC
				|| message->id.val != CN_VAL_PROC
				|| message->len < sizeof(proc_event))
				continue;
			// The event sits unaligned behind the connector's header.
			proc_event event;
			memcpy(&event, message->data, sizeof(event));
			if (event.what == proc_event::PROC_EVENT_EXEC) {
				CheckTableProgram(event.event_data.exec.process_tgid,
					*SignatureTable::Current());
			}
		}
	}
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
RosterWatch::Scan()
{
	std::shared_ptr<const SignatureTable> table = SignatureTable::Current();
	std::vector<pid_t> pids = ListProcesses();
	std::sort(pids.begin(), pids.end());
	for (pid_t pid : pids)
		CheckTableProgram(pid, *table);
	std::erase_if(fForkedChildren, [&pids](const auto& child) {
		return !std::binary_search(pids.begin(), pids.end(), child.first);
	});
}


void
RosterWatch::CheckTableProgram(pid_t pid, const SignatureTable& table)
{
	auto found = fKnown.find(pid);
	if (found != fKnown.end()) {
		if (found->second.HasPort())
			return;
		// A table program that ran something else is no longer that
		// application.
		RunningApp still;
		if (IsTableApp(found->second.process, table, still)
			&& still.signature == found->second.signature)
			return;
		Quit(pid);
	}
	// The executable's path first: it rules out nearly every process for
	// the cost of one call.
	if (table.IsEmpty() || table.SignatureFor(ExecutablePath(pid)) == nullptr) {
		fForkedChildren.erase(pid);
		return;
	}
	std::shared_ptr<Process> process = Process::Open(pid);
	if (process == nullptr) {
		if (IsDescriptorShortage(errno))
			Missed();
		return;
	}
	auto forked = fForkedChildren.find(pid);
	if (forked != fForkedChildren.end()) {
		std::string vector;
		if (process->ReadFile("auxv", vector) && vector == forked->second)
			return;
		fForkedChildren.erase(forked);
	}
	RunningApp app;
	std::string inherited;
	if (IsTableApp(process, table, app, &inherited))
		Launched(app);
	else if (!inherited.empty())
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
			auto found = fKnown.find(team);
			if (found != fKnown.end() && found->second.process == process.lock()
				&& found->second.process->HasEnded()) {
				Quit(team);
				// Its descriptor is free again: what could not be checked
				// for want of one is checked now.
				if (fMissed) {
					fMissed = false;
					FindPorts();
					Scan();
					SayDescriptorShortage(fMissed);
				}
			}
		}, Dispatcher::kFirst);
	if (!source.IsValid()) {
		fprintf(stderr, "platform: cannot follow team %d: %s; it is not "
			"announced\n", (int)team, strerror(errno));
		return;
	}

	TeamTable::Bind(app.process);
	Notify(B_SOME_APP_LAUNCHED, app.signature, team, app.flags);
	if (app.process->HasEnded()) {
		// Gone already: it still launched, and then it quit.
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
RosterWatch::Quit(team_id team)
{
	auto found = fKnown.find(team);
	if (found == fKnown.end())
		return;
	RunningApp app = found->second;
	fKnown.erase(found);
	fQuitSources.erase(team);
	// A port left behind is not that application once more.
	if (app.HasPort() && faccessat(fPortFolder.Get(), app.portFile.c_str(),
			F_OK, AT_SYMLINK_NOFOLLOW) == 0)
		fEndedPorts.insert(app.portFile);
	TeamTable::Ended(*app.process);
	Notify(B_SOME_APP_QUIT, app.signature, team, app.flags);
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
