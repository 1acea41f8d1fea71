// The tracker's handling of ports: their files appearing and going, and
// the ends of the processes that hold them.
#include "linux/roster/tracker/Tracker.h"

#include <AppDefs.h>
#include <Roster.h>

namespace BPrivate {

void
Tracker::On(Facts::PortAppeared& fact)
{
	// A port's file is made a moment before its socket is bound there; its
	// application touches it once it is, and is proven then if not before.
	if (fEndedPorts.count(fact.file) != 0)
		return;
	if (fact.proof == nullptr)
		ProveQueuedPorts(fact);
	const PortProof& proof = *fact.proof;
	if (const std::optional<ProvenPort>& port = proof.port)
		Launched(port->owner, port->signature, nullptr, port->file, false);
	else if (proof.shortage)
		Shortage();
	else if (fact.how != Facts::PortAppeared::kMovedIn
		&& fHost.IsPortOfEndedProcess(fact.file))
		LaunchedAndQuit(fact.file, fact.name);
	else if (fact.how == Facts::PortAppeared::kBound)
		FollowEndingPort(fact.file, fact.name);
}


void
Tracker::ProveQueuedPorts(Facts::PortAppeared& fact)
{
	// Ports appear many at once (an application that makes several, a
	// folder read after its events were lost): those whose facts wait in
	// the queue are proven with this one, all having appeared by now.
	std::vector<Facts::PortAppeared*> facts{&fact};
	for (Fact& queued : fQueue) {
		Facts::PortAppeared* port = std::get_if<Facts::PortAppeared>(&queued);
		if (port != nullptr && port->proof == nullptr
			&& fEndedPorts.count(port->file) == 0)
			facts.push_back(port);
	}
	std::map<std::string, size_t> indexes;
	std::vector<std::string> files;
	for (const Facts::PortAppeared* each : facts) {
		if (indexes.emplace(each->file, files.size()).second)
			files.push_back(each->file);
	}
	std::vector<std::shared_ptr<const PortProof>> proofs;
	for (PortProof& proof : fHost.ProvePorts(files))
		proofs.push_back(std::make_shared<const PortProof>(std::move(proof)));
	for (Facts::PortAppeared* each : facts)
		each->proof = proofs[indexes[each->file]];
}


void
Tracker::On(Facts::PortGone& fact)
{
	// Only the known application's own port going is its quit.
	auto found = fProcesses.find(fact.name.team);
	if (found != fProcesses.end() && found->second.state == kApplication
		&& found->second.portFile == fact.file)
		Quit(fact.name.team);
	fEndedPorts.erase(fact.file);
}


void
Tracker::FindPorts()
{
	bool shortage = false;
	std::vector<ProvenPort> ports = fHost.FindPorts(shortage);
	if (shortage)
		Shortage();
	// Known ports that are gone went while nobody was looking; none is
	// taken for gone while some could not be checked.
	std::set<std::string> there;
	for (const ProvenPort& port : ports)
		there.insert(port.file);
	std::vector<pid_t> gone;
	for (const auto& [pid, tracked] : fProcesses) {
		if (!shortage && tracked.state == kApplication
			&& !tracked.portFile.empty() && there.count(tracked.portFile) == 0)
			gone.push_back(pid);
	}
	for (pid_t pid : gone)
		Quit(pid);
	for (const ProvenPort& port : ports)
		Launched(port.owner, port.signature, nullptr, port.file, false);
}


void
Tracker::On(Facts::Ended& fact)
{
	// Only this very process's end counts, not that of one that had the
	// pid before.
	if (fact.process == nullptr || !fact.process->HasEnded())
		return;
	auto found = fProcesses.find(fact.pid);
	if (found != fProcesses.end() && found->second.state == kApplication
		&& found->second.process == fact.process) {
		Quit(fact.pid);
		return;
	}
	// The process of a port on its way out has gone: the port launched and
	// quit.
	for (auto ending = fEndingPorts.begin(); ending != fEndingPorts.end();
			ending++) {
		if (ending->second.process != fact.process)
			continue;
		std::string portFile = ending->first;
		PortName name = std::move(ending->second.name);
		fEndingPorts.erase(ending);
		fHost.Unfollow(*fact.process);
		if (fHost.IsPortOfEndedProcess(portFile))
			LaunchedAndQuit(portFile, name);
		return;
	}
}


void
Tracker::LaunchedAndQuit(const std::string& portFile, const PortName& name)
{
	auto found = fProcesses.find(name.team);
	if ((found != fProcesses.end() && found->second.state == kApplication)
		|| !fHost.BindEnded(name.team))
		return;
	fEndedPorts.insert(portFile);
	// Its executable is out of reach now: the default flags.
	Announce(B_SOME_APP_LAUNCHED, name.signature, name.team,
		B_MULTIPLE_LAUNCH);
	Announce(B_SOME_APP_QUIT, name.signature, name.team, B_MULTIPLE_LAUNCH);
}


void
Tracker::FollowEndingPort(const std::string& portFile, const PortName& name)
{
	// Bound, and no longer held: its process is on its way out, its
	// descriptors closed before it has ended (a kill right after binding).
	// Its end makes the port a launch and a quit. Only a socket of a user
	// seen here is waited for, so that nobody else's names can make the
	// roster hold descriptors.
	if (fEndingPorts.count(portFile) != 0 || !fHost.IsVisibleSocket(portFile))
		return;
	bool shortage = false;
	std::shared_ptr<Candidate> process = fHost.Open(name.team,
		name.startTime, shortage);
	if (process == nullptr) {
		if (shortage)
			Shortage();
		else if (fHost.IsPortOfEndedProcess(portFile))
			LaunchedAndQuit(portFile, name);
		return;
	}
	if (fHost.FollowEnding(process))
		fEndingPorts[portFile] = EndingPort{name, process};
}

}
