#include "RosterWatch.h"

#include <AppDefs.h>
#include <Message.h>
#include <Roster.h>

#include <errno.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "Dispatcher.h"
#include "Proc.h"

namespace BPrivate {

namespace {

const long kScanIntervalNanoseconds = 100 * 1000 * 1000;


int
OpenProcessFd(pid_t pid)
{
	return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}


std::string
Folder(const std::string& path)
{
	return path.substr(0, path.rfind('/'));
}

}


RosterWatch::RosterWatch(Dispatcher& dispatcher)
	:
	fDispatcher(dispatcher),
	fInotify(-1),
	fPortWatch(-1),
	fTableWatch(-1),
	fConnector(-1),
	fScanTimer(-1)
{
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	// Sources first, then the snapshot: a launch between the two is then
	// seen twice, never missed, and the second sighting is ignored.
	WatchDirectories();
	if (!OpenConnector())
		UpdateScan();
	for (const Application& application : RunningApplications())
		Launched(application);
}


RosterWatch::~RosterWatch()
{
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	for (auto& [team, known] : fKnown) {
		fDispatcher.Remove(known.processFd);
		close(known.processFd);
	}
	for (int fd : {fInotify, fConnector, fScanTimer}) {
		if (fd >= 0) {
			fDispatcher.Remove(fd);
			close(fd);
		}
	}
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
	fInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	if (fInotify < 0) {
		perror("platform: cannot watch for applications");
		return;
	}
	std::string ports = PortDirectory();
	MakePortDirectory();
	fPortWatch = inotify_add_watch(fInotify, ports.c_str(),
		IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
	if (fPortWatch < 0)
		fprintf(stderr, "platform: cannot watch %s: %s\n", ports.c_str(),
			strerror(errno));
	fTableWatch = inotify_add_watch(fInotify,
		Folder(SignatureTable::Path()).c_str(),
		IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM
			| IN_ONLYDIR);
	fDispatcher.Add(fInotify, [this] { ReadDirectoryEvents(); });
}


bool
RosterWatch::OpenConnector()
{
	int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
		NETLINK_CONNECTOR);
	if (fd < 0)
		return false;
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
	if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
		|| send(fd, request, header->nlmsg_len, 0) < 0) {
		close(fd);
		return false;
	}
	fConnector = fd;
	fDispatcher.Add(fConnector, [this] { ReadProcessEvents(); });
	return true;
}


void
RosterWatch::UpdateScan()
{
	// Only a table with entries is worth scanning for.
	bool wanted = fConnector < 0 && !SignatureTable::Current()->IsEmpty();
	if (wanted == (fScanTimer >= 0))
		return;
	if (!wanted) {
		fDispatcher.Remove(fScanTimer);
		close(fScanTimer);
		fScanTimer = -1;
		return;
	}
	fScanTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
	if (fScanTimer < 0)
		return;
	itimerspec interval = {};
	interval.it_interval.tv_nsec = kScanIntervalNanoseconds;
	interval.it_value.tv_nsec = kScanIntervalNanoseconds;
	timerfd_settime(fScanTimer, 0, &interval, nullptr);
	fDispatcher.Add(fScanTimer, [this] {
		uint64_t expirations;
		if (read(fScanTimer, &expirations, sizeof(expirations)) > 0)
			Scan();
	});
}


void
RosterWatch::ReadDirectoryEvents()
{
	alignas(inotify_event) char buffer[16384];
	bool tableChanged = false;
	for (;;) {
		ssize_t size = read(fInotify, buffer, sizeof(buffer));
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
			Application application;
			if (event->wd != fPortWatch || event->len == 0
				|| !ParsePortFileName(event->name, application))
				continue;
			if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
				if (IsLive(application))
					Launched(application);
			} else {
				auto found = fKnown.find(application.team);
				if (found != fKnown.end() && found->second.application.hasPort
					&& found->second.application.startTime
						== application.startTime)
					Quit(application.team);
			}
		}
	}
	if (tableChanged) {
		// Programs the table names now, or no longer, change kind at once.
		UpdateScan();
		Scan();
	}
}


void
RosterWatch::ReadProcessEvents()
{
	alignas(nlmsghdr) char buffer[8192];
	for (;;) {
		ssize_t size = recv(fConnector, buffer, sizeof(buffer), 0);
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
RosterWatch::Scan()
{
	std::shared_ptr<const SignatureTable> table = SignatureTable::Current();
	for (pid_t pid : ListProcesses())
		CheckTableProgram(pid, *table);
}


void
RosterWatch::CheckTableProgram(pid_t pid, const SignatureTable& table)
{
	auto found = fKnown.find(pid);
	if (found != fKnown.end()) {
		if (found->second.application.hasPort)
			return;
		// A table program that ran something else is no longer that
		// application.
		Application still;
		if (FindTableApplication(pid, table, still)
			&& still.signature == found->second.application.signature)
			return;
		Quit(pid);
	}
	Application application;
	if (FindTableApplication(pid, table, application))
		Launched(application);
}


void
RosterWatch::Launched(const Application& application)
{
	auto found = fKnown.find(application.team);
	if (found != fKnown.end()) {
		if (found->second.application.startTime == application.startTime)
			return;
		// The team id was taken again after an end that was not seen.
		Quit(application.team);
	}

	int processFd = OpenProcessFd(application.team);
	uint64 startTime;
	bool alive = processFd >= 0 && IsAlive(application.team, &startTime)
		&& startTime == application.startTime;
	Notify(B_SOME_APP_LAUNCHED, application);
	if (!alive) {
		// Gone already: it still launched, and then it quit.
		if (processFd >= 0)
			close(processFd);
		Notify(B_SOME_APP_QUIT, application);
		return;
	}
	fKnown[application.team] = Known{application, processFd};
	team_id team = application.team;
	fDispatcher.Add(processFd, [this, team] { Quit(team); },
		Dispatcher::kFirst);
}


void
RosterWatch::Quit(team_id team)
{
	auto found = fKnown.find(team);
	if (found == fKnown.end())
		return;
	Application application = found->second.application;
	fDispatcher.Remove(found->second.processFd);
	close(found->second.processFd);
	fKnown.erase(found);
	Notify(B_SOME_APP_QUIT, application);
}


void
RosterWatch::Notify(uint32 what, const Application& application)
{
	uint32 event = what == B_SOME_APP_LAUNCHED
		? B_REQUEST_LAUNCHED : B_REQUEST_QUIT;
	BMessage notice(what);
	notice.AddString("be:signature", application.signature.c_str());
	notice.AddInt32("be:team", application.team);
	for (const Watcher& watcher : fWatchers) {
		if ((watcher.mask & event) != 0)
			watcher.target.SendMessage(&notice);
	}
}

}
