// The team ids this process has been handed by the platform, each bound to
// the process it named at that moment. A later call with the id reaches that
// process or, once it has ended, answers as for an ended team, even when
// the pid has since gone to another process.
#pragma once

#include <OS.h>

#include <memory>

#include "linux/process/Process.h"
#include "linux/table/SignatureTable.h"

namespace BPrivate {

namespace TeamTable {

// The line of the signature table that a team's application matched, held
// with copies of its texts (SignatureTable::Hold); null for an application
// of a port, or a team bound to none.
typedef std::shared_ptr<const SignatureTable::Entry> Line;

// Binds the process's pid as a team id, with the line its application
// matched, and returns it.
team_id Bind(const std::shared_ptr<Process>& process, const Line& line);
// The process a team id names: the bound one while it runs, none after it
// ended; an id never handed out names the process that has the pid now,
// alone. The line it was bound with goes to `line` when asked.
std::shared_ptr<Process> Resolve(team_id team, Line* line = nullptr);
// The process bound to a team id, without asking whether it still runs:
// for a caller that learns so from the process's own files. Null for an id
// bound to none.
std::shared_ptr<Process> Known(team_id team, Line* line);
// Hands out the pid of a process that ended before it could be bound, as
// an ended team; false when the pid is bound to a process that runs.
bool BindEnded(team_id team);
// Drops the hold on a process once it has ended; its id goes on answering
// as ended until the pid is bound again. One that still runs stays bound.
void Ended(const Process& process);

// Whose memory a team bound with the line holds: that of its process and
// all its descendants for a memory=tree line's, else its process's own.
inline MemoryScope
MemoryOf(const Line& line)
{
	return line != nullptr ? line->memory : MemoryScope::kProcess;
}

}

}
