// Delivery between teams on Linux: a message goes to the port of the
// application a team id names, or, for a program of the signature table,
// a quit request becomes the signal its table line names (SIGTERM unless it
// names another).
#include <AppDefs.h>
#include <Message.h>

#include <unistd.h>

#include "kit/Backend.h"
#include "linux/ports/Port.h"
#include "linux/ports/PortFile.h"
#include "linux/roster/adapters/AppLookup.h"
#include "linux/roster/adapters/TeamTable.h"

namespace BPrivate {

team_id
CurrentTeam()
{
	return getpid();
}


bool
IsRunningApplication(team_id team)
{
	std::shared_ptr<Process> process = TeamTable::Resolve(team);
	RunningApp app;
	return process != nullptr && FindApp(process, app);
}


status_t
SendToTeam(team_id team, const BMessage& message)
{
	std::shared_ptr<Process> process = TeamTable::Resolve(team);
	RunningApp app;
	std::unique_ptr<PortFile> port;
	if (process == nullptr || !FindApp(process, app, &port))
		return B_BAD_TEAM_ID;
	if (port != nullptr)
		return SendToPort(*port, message);
	// A program not built on this platform has no port; a quit request is
	// the signal that its line says it quits on.
	return message.what == B_QUIT_REQUESTED
		? process->Signal(app.entry->quit) : B_BAD_PORT_ID;
}

}
