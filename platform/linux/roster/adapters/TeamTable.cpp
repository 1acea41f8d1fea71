#include "linux/roster/adapters/TeamTable.h"

#include <map>
#include <mutex>
#include <vector>

namespace BPrivate {

namespace {

// Never destroyed: the platform thread may still bind while the process
// exits.
std::mutex& sLock = *new std::mutex;
struct Bound {
	std::shared_ptr<Process> process;
	TeamTable::Line line;
};

// The processes bound while they run.
std::map<team_id, Bound>& sBound = *new std::map<team_id, Bound>;
// Per pid, whether the process last bound to it has ended: one bit each, so
// that every id ever handed out goes on answering as ended.
std::vector<bool>& sEnded = *new std::vector<bool>;


void
SetEnded(team_id team, bool ended)
{
	size_t slot = static_cast<size_t>(team);
	if (slot >= sEnded.size()) {
		if (!ended)
			return;
		sEnded.resize(slot + 1);
	}
	sEnded[slot] = ended;
}

}


team_id
TeamTable::Bind(const std::shared_ptr<Process>& process, const Line& line)
{
	std::lock_guard<std::mutex> guard(sLock);
	// Ended processes are let go of here too, so that no descriptor is
	// held for one whose id is never asked about again.
	std::erase_if(sBound, [](const auto& bound) {
		if (!bound.second.process->HasEnded())
			return false;
		SetEnded(bound.first, true);
		return true;
	});
	team_id team = process->Pid();
	sBound[team] = Bound{process, line};
	SetEnded(team, false);
	return team;
}


std::shared_ptr<Process>
TeamTable::Resolve(team_id team, Line* line)
{
	if (line != nullptr)
		line->reset();
	if (team <= 0)
		return nullptr;
	{
		std::lock_guard<std::mutex> guard(sLock);
		auto found = sBound.find(team);
		if (found != sBound.end()) {
			std::shared_ptr<Process> process = found->second.process;
			if (!process->HasEnded()) {
				if (line != nullptr)
					*line = found->second.line;
				return process;
			}
			sBound.erase(found);
			SetEnded(team, true);
			return nullptr;
		}
		if (static_cast<size_t>(team) < sEnded.size()
			&& sEnded[static_cast<size_t>(team)])
			return nullptr;
	}
	return Process::Open(team);
}


std::shared_ptr<Process>
TeamTable::Known(team_id team, Line* line)
{
	std::lock_guard<std::mutex> guard(sLock);
	auto found = sBound.find(team);
	if (found == sBound.end())
		return nullptr;
	*line = found->second.line;
	return found->second.process;
}


bool
TeamTable::BindEnded(team_id team)
{
	if (team <= 0)
		return false;
	std::lock_guard<std::mutex> guard(sLock);
	auto found = sBound.find(team);
	if (found != sBound.end()) {
		if (!found->second.process->HasEnded())
			return false;
		sBound.erase(found);
	}
	SetEnded(team, true);
	return true;
}


void
TeamTable::Ended(const Process& process)
{
	// An application can quit before its process ends (its port goes
	// first, and then it exits): until the process has ended it is still
	// the team, and Bind or Resolve lets go of it afterwards.
	if (!process.HasEnded())
		return;
	std::lock_guard<std::mutex> guard(sLock);
	auto found = sBound.find(process.Pid());
	if (found != sBound.end() && found->second.process.get() == &process) {
		sBound.erase(found);
		SetEnded(process.Pid(), true);
	}
}

}
