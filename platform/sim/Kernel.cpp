// The Kernel Kit calls of the simulated world, and its shell and system log,
// bound to the calls of system and syslog by the linker (--wrap).
#include <OS.h>

#include <stdarg.h>
#include <stdio.h>

#include "SimWorld.h"

using Sim::World;


status_t
get_team_info(team_id team, team_info* info)
{
	return World::Get().GetTeamInfo(team, info);
}


status_t
get_next_area_info(team_id team, int32* cookie, area_info* info)
{
	return World::Get().GetNextAreaInfo(team, cookie, info);
}


status_t
kill_team(team_id team)
{
	return World::Get().Kill(team);
}


status_t
snooze(bigtime_t microseconds)
{
	World::Get().Snooze(microseconds);
	return B_OK;
}


bigtime_t
system_time()
{
	return World::Get().Now();
}


extern "C" int
__wrap_system(const char* command)
{
	if (command == NULL)
		return 1;
	return World::Get().RunCommand(command);
}


static void
Log(int priority, const char* format, va_list args)
{
	char text[1024];
	vsnprintf(text, sizeof(text), format, args);
	World::Get().AddLogEntry(priority, text);
}


extern "C" void
__wrap_syslog(int priority, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	Log(priority, format, args);
	va_end(args);
}


// What syslog becomes under glibc's fortified headers.
extern "C" void
__wrap___syslog_chk(int priority, int /*flag*/, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	Log(priority, format, args);
	va_end(args);
}
