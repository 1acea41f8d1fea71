#include "linux/roster/tracker/Tracker.h"

#include <iterator>
#include <string_view>

namespace BPrivate {

Tracker::Tracker(TrackerHost& host)
	:
	fHost(host),
	fRunning(false),
	fTable(std::make_shared<const SignatureTable>()),
	fCrowdEntries(0),
	fShortage(false),
	fCatchingUp(false),
	fFreedWhileCatchingUp(false)
{
}


void
Tracker::Post(Fact fact)
{
	fQueue.push_back(std::move(fact));
}


void
Tracker::Run()
{
	// A fact is never handled inside the handling of another.
	if (fRunning)
		return;
	fRunning = true;
	while (!fQueue.empty()) {
		Fact fact = std::move(fQueue.front());
		fQueue.pop_front();
		std::visit([this](auto& each) { On(each); }, fact);
		fQueue.insert(fQueue.begin(), std::make_move_iterator(fNext.begin()),
			std::make_move_iterator(fNext.end()));
		fNext.clear();
	}
	fRunning = false;
}


void
Tracker::Then(Fact fact)
{
	fNext.push_back(std::move(fact));
}


team_id
Tracker::TeamFor(const std::string& signature)
{
	const Tracked* first = nullptr;
	for (const auto& [pid, tracked] : fProcesses) {
		if (tracked.state != kApplication || tracked.signature != signature)
			continue;
		const Candidate& process = *tracked.process;
		if (first == nullptr || NamedBefore(process.StartTime(), process.Pid(),
				first->process->StartTime(), first->process->Pid()))
			first = &tracked;
	}
	return first != nullptr ? fHost.Bind(first->process, first->entry) : -1;
}


bool
Tracker::HasUnsure() const
{
	for (const auto& [pid, tracked] : fProcesses) {
		if (tracked.unsureSince)
			return true;
	}
	return false;
}


void
Tracker::On(Facts::PortsLost&)
{
	FindPorts();
}


void
Tracker::On(Facts::ProgramRun& fact)
{
	// Those caught while their exec was under way began it before this
	// one: looked at first, launches are announced in the order they
	// happen.
	auto found = fProcesses.find(fact.pid);
	bool unsure = found != fProcesses.end()
		&& found->second.unsureSince.has_value();
	if (fact.opened && !unsure) {
		for (const auto& [pid, tracked] : fProcesses) {
			if (tracked.unsureSince)
				Then(Facts::LookAt{pid, true});
		}
	}
	Then(Facts::LookAt{fact.pid, fact.opened && !fact.closed});
	// The last close of a run may come from another process of it than
	// the one that ran something else.
	if (fact.closed)
		Then(Facts::FollowedDue{});
}


void
Tracker::On(Facts::TableChanged& fact)
{
	fTable = fact.table;
	fTableFiles = std::move(fact.files);
	fTableNames = std::move(fact.names);
	// Programs the table names now, or no longer, change kind at once.
	LookAtEveryProcess();
}


void
Tracker::On(Facts::ProgramsReplaced& fact)
{
	// A file replaced is another program: what runs it now was not seen.
	fTableFiles = std::move(fact.files);
	fTableNames = std::move(fact.names);
	LookAtEveryProcess();
}


void
Tracker::On(Facts::PidFilesChanged&)
{
	// The one a pid file no longer names quits before the one it names now
	// launches.
	LookAtFollowed();
	Then(Facts::PidFilesDue{});
}


void
Tracker::On(Facts::ScanDue& fact)
{
	// Those followed first, for the same reason; any other that runs a
	// table program has opened it since it was seen.
	LookAtFollowed();
	LookAtEach(std::move(fact.pids));
	Then(Facts::PidFilesDue{});
}


void
Tracker::On(Facts::FollowedDue&)
{
	LookAtFollowed();
}


void
Tracker::On(Facts::LookupDue&)
{
	QuitEnded();
}


void
Tracker::On(Facts::LookAt& fact)
{
	LookAt(fact.pid, fact.underWay);
}


void
Tracker::On(Facts::LookAtEach& fact)
{
	// One look, and then the rest, after whatever that look leads to.
	if (fact.next >= fact.pids.size())
		return;
	pid_t pid = fact.pids[fact.next];
	LookAt(pid, false);
	if (fact.next + 1 == fact.pids.size())
		return;
	Then(Facts::LookAtEach{std::move(fact.pids), fact.next + 1});
}


void
Tracker::On(Facts::LookAgain& fact)
{
	auto found = fProcesses.find(fact.pid);
	LookAt(fact.pid, found != fProcesses.end()
		&& found->second.unsureSince.has_value());
}


void
Tracker::On(Facts::PidFilesDue&)
{
	LookAtPidFiles();
}


void
Tracker::QuitEnded()
{
	std::vector<pid_t> ended;
	for (const auto& [pid, tracked] : fProcesses) {
		if (tracked.state == kApplication && tracked.process->HasEnded())
			ended.push_back(pid);
	}
	for (pid_t pid : ended)
		Quit(pid);
}


void
Tracker::LookAtEveryProcess()
{
	LookAtEach(fHost.EveryProcess());
}


void
Tracker::LookAtEach(std::vector<pid_t> pids)
{
	if (!pids.empty())
		Then(Facts::LookAtEach{std::move(pids), 0});
}


void
Tracker::LookAtFollowed()
{
	// Table programs that may have run something else since, children
	// forked from them that may have run something new, members, other
	// users' processes and root's that cannot be read that may have ended,
	// and processes that may run one by now: all but the applications of
	// ports and the runs left unannounced, which are looked at when their
	// own events or a scan name them, or when one of their signature quits.
	for (const auto& [pid, tracked] : fProcesses) {
		if ((tracked.state == kCrowd && !tracked.unsureSince)
			|| (tracked.state == kApplication && !tracked.portFile.empty()
				&& !tracked.unsureSince))
			continue;
		Then(Facts::LookAgain{pid});
	}
}


void
Tracker::LookAtPidFiles()
{
	// Each file once, however many lines name it.
	std::set<std::string_view> read;
	for (const SignatureTable::Entry& entry : fTable->Entries()) {
		if (entry.pidFile.empty() || !read.insert(entry.pidFile).second)
			continue;
		if (std::optional<pid_t> pid = fHost.ReadPidFile(
				std::string(entry.pidFile)))
			Then(Facts::LookAt{*pid});
	}
}

}
