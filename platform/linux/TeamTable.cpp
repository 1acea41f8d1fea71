#include "TeamTable.h"

#include <deque>
#include <map>
#include <mutex>

namespace BPrivate {

namespace {

// Ids of ended processes are remembered this many at most, the oldest
// forgotten first.
const size_t kEndedKept = 4096;

// Null once the process has ended.
typedef std::shared_ptr<Process> Binding;

// Never destroyed: the platform thread may still bind while the process
// exits.
std::mutex& sLock = *new std::mutex;
std::map<team_id, Binding>& sBindings = *new std::map<team_id, Binding>;
std::deque<team_id>& sEnded = *new std::deque<team_id>;


void
MarkEnded(Binding& binding, team_id team)
{
	binding.reset();
	sEnded.push_back(team);
}


void
ForgetOldestEnded()
{
	while (sEnded.size() > kEndedKept) {
		auto found = sBindings.find(sEnded.front());
		if (found != sBindings.end() && found->second == nullptr)
			sBindings.erase(found);
		sEnded.pop_front();
	}
}

}


team_id
TeamTable::Bind(const std::shared_ptr<Process>& process)
{
	std::lock_guard<std::mutex> guard(sLock);
	// Ended processes are let go of here too, so that no descriptor is
	// held for one whose id is never asked about again.
	for (auto& [team, binding] : sBindings) {
		if (binding != nullptr && binding->HasEnded())
			MarkEnded(binding, team);
	}
	ForgetOldestEnded();
	team_id team = process->Pid();
	sBindings[team] = process;
	return team;
}


std::shared_ptr<Process>
TeamTable::Resolve(team_id team)
{
	if (team <= 0)
		return nullptr;
	{
		std::lock_guard<std::mutex> guard(sLock);
		auto found = sBindings.find(team);
		if (found != sBindings.end()) {
			Binding& binding = found->second;
			if (binding != nullptr && binding->HasEnded())
				MarkEnded(binding, team);
			std::shared_ptr<Process> process = binding;
			ForgetOldestEnded();
			return process;
		}
	}
	return Process::Open(team);
}


void
TeamTable::Ended(const Process& process)
{
	std::lock_guard<std::mutex> guard(sLock);
	auto found = sBindings.find(process.Pid());
	if (found != sBindings.end() && found->second.get() == &process) {
		MarkEnded(found->second, process.Pid());
		ForgetOldestEnded();
	}
}

}
