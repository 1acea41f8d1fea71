// Kernel Kit: teams, areas and time.
#pragma once

#include <SupportDefs.h>

typedef int32 area_id;
typedef int32 port_id;
typedef int32 team_id;
typedef int32 thread_id;

#define B_OS_NAME_LENGTH 32
#define B_INFINITE_TIMEOUT (INT64_MAX)

enum {
	B_READ_AREA = 1,
	B_WRITE_AREA = 2,
	B_EXECUTE_AREA = 4
};

enum {
	B_NO_LOCK = 0,
	B_LAZY_LOCK = 1,
	B_FULL_LOCK = 2
};

typedef struct {
	team_id team;
	int32 thread_count;
	int32 image_count;
	int32 area_count;
	thread_id debugger_nub_thread;
	port_id debugger_nub_port;
	int32 argc;
	char args[64];
	uid_t uid;
	gid_t gid;
} team_info;

typedef struct area_info {
	area_id area;
	char name[B_OS_NAME_LENGTH];
	size_t size;
	uint32 lock;
	uint32 protection;
	team_id team;
	uint32 ram_size;
	uint32 copy_count;
	uint32 in_count;
	uint32 out_count;
	void* address;
} area_info;

// Both return B_OK and fill the record while the team exists; otherwise
// they return an error and leave the record untouched.
status_t get_team_info(team_id team, team_info* info);
// Steps through the team's areas in address order: cookie 0 starts a walk.
status_t get_next_area_info(team_id team, int32* cookie, area_info* info);

status_t kill_team(team_id team);

// Sleeps the full time, microseconds.
status_t snooze(bigtime_t microseconds);
bigtime_t system_time();
