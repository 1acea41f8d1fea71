// The Kernel Kit calls and the C library services against real processes.
#include "BootVolume.h"

#include <OS.h>

#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "linux/Proc.h"
#include "linux/Process.h"

namespace {

uint64
ResidentFromStatus(pid_t pid)
{
	std::string status;
	auto process = BPrivate::Process::Open(pid);
	if (process == nullptr || !process->ReadFile("status", status))
		return 0;
	size_t at = status.find("VmRSS:");
	return at == std::string::npos ? 0
		: strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
}


uint64
SumOfAreas(team_id team, int32* count = nullptr)
{
	uint64 total = 0;
	int32 cookie = 0;
	area_info info;
	while (get_next_area_info(team, &cookie, &info) == B_OK)
		total += info.ram_size;
	if (count != nullptr)
		*count = cookie;
	return total;
}


// A child holding 48 MB of written memory until it is killed; returns once
// the memory is written.
pid_t
ForkHolder()
{
	int ready[2];
	if (pipe(ready) != 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		size_t size = 48 << 20;
		volatile char* memory = static_cast<volatile char*>(malloc(size));
		for (size_t i = 0; i < size; i += 4096)
			memory[i] = 1;
		char done = 1;
		ssize_t ignored = write(ready[1], &done, 1);
		(void)ignored;
		for (;;)
			pause();
	}
	char done;
	ssize_t ignored = read(ready[0], &done, 1);
	(void)ignored;
	close(ready[0]);
	close(ready[1]);
	return pid;
}

}


TEST(Kernel, AreasAddUpToWhatTheKernelReports)
{
	pid_t child = ForkHolder();
	ASSERT_GT(child, 0);

	int32 areas = 0;
	uint64 total = SumOfAreas(child, &areas);
	uint64 reported = ResidentFromStatus(child);
	team_info info;
	ASSERT_EQ(get_team_info(child, &info), B_OK);
	kill(child, SIGKILL);
	BootVolumeTest::Reap(child);

	EXPECT_GT(total, uint64(48) << 20);
	EXPECT_EQ(info.area_count, areas);
	// The kernel's per-process counter lags its per-mapping accounting by
	// a few cached pages per thread.
	EXPECT_NEAR(static_cast<double>(total), static_cast<double>(reported),
		1024.0 * 1024);
}


TEST(Kernel, TeamInfoDescribesTheProcess)
{
	team_info info;
	ASSERT_EQ(get_team_info(getpid(), &info), B_OK);
	EXPECT_EQ(info.team, getpid());
	EXPECT_GE(info.thread_count, 1);
	EXPECT_GE(info.image_count, 2);  // the test program and the C library
	EXPECT_GT(info.area_count, info.image_count);
	EXPECT_GE(info.argc, 1);
	EXPECT_NE(strstr(info.args, "platform_tests"), nullptr) << info.args;
	EXPECT_EQ(info.uid, getuid());
	EXPECT_EQ(info.gid, getgid());

	area_info area;
	int32 cookie = 0;
	ASSERT_EQ(get_next_area_info(getpid(), &cookie, &area), B_OK);
	EXPECT_EQ(area.team, getpid());
	EXPECT_GT(area.size, 0u);
	EXPECT_NE(area.address, nullptr);
	EXPECT_LT(strlen(area.name), sizeof(area.name));
}


TEST(Kernel, ZombieCountsAsEnded)
{
	pid_t child = fork();
	if (child == 0)
		_exit(0);
	ASSERT_GT(child, 0);
	ASSERT_TRUE(BootVolumeTest::WaitFor([&] {
		// Read by pid: a zombie is no process to open any more.
		std::ifstream file("/proc/" + std::to_string(child) + "/stat");
		std::string text((std::istreambuf_iterator<char>(file)),
			std::istreambuf_iterator<char>());
		BPrivate::ProcessStat stat;
		return BPrivate::ParseStat(text, stat) && stat.state == 'Z';
	}));

	team_info info;
	EXPECT_NE(get_team_info(child, &info), B_OK);
	int32 cookie = 0;
	area_info area;
	EXPECT_NE(get_next_area_info(child, &cookie, &area), B_OK);
	BootVolumeTest::Reap(child);
	EXPECT_NE(get_team_info(child, &info), B_OK);
}


TEST(Kernel, WalkOfATeamThatEndsKeepsItsSnapshot)
{
	pid_t child = ForkHolder();
	ASSERT_GT(child, 0);
	int32 cookie = 0;
	area_info area;
	ASSERT_EQ(get_next_area_info(child, &cookie, &area), B_OK);
	kill(child, SIGKILL);
	BootVolumeTest::Reap(child);

	// The walk goes on through what was read when it started, then ends.
	int32 steps = 0;
	while (get_next_area_info(child, &cookie, &area) == B_OK)
		steps++;
	EXPECT_GT(steps, 0);
	cookie = 0;
	EXPECT_NE(get_next_area_info(child, &cookie, &area), B_OK);
}


TEST(Kernel, SnoozeSleepsTheFullTimeThroughSignals)
{
	struct sigaction action = {};
	action.sa_handler = [](int) {};
	struct sigaction previous;
	sigaction(SIGALRM, &action, &previous);
	itimerval every = {{0, 5000}, {0, 5000}};
	setitimer(ITIMER_REAL, &every, nullptr);

	bigtime_t start = system_time();
	snooze(100000);
	bigtime_t slept = system_time() - start;

	itimerval stop = {};
	setitimer(ITIMER_REAL, &stop, nullptr);
	sigaction(SIGALRM, &previous, nullptr);
	EXPECT_GE(slept, 100000);
}


TEST(Kernel, KillTeamNeverReachesProcessGroups)
{
	for (team_id team : {0, -1, -getpgrp()})
		EXPECT_EQ(kill_team(team), B_BAD_TEAM_ID) << team;
	pid_t child = ForkHolder();
	EXPECT_EQ(kill_team(child), B_OK);
	int status;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFSIGNALED(status));
}


class LibcTest : public BootVolumeTest {
};


TEST_F(LibcTest, SystemRunsBootPathsInsideTheVolume)
{
	// A volume whose name the shell would misread unquoted.
	std::string odd = Path("it's a $volume");
	ASSERT_EQ(Run({"mkdir", "-p", odd + "/beos/bin"}), 0);
	setenv("BEOS_BOOT_VOLUME", odd.c_str(), 1);
	std::string script = odd + "/beos/bin/record";
	Write("it's a $volume/beos/bin/record",
		"#!/bin/sh\necho \"$1 $2\" > \"$BEOS_BOOT_VOLUME/out\"\n", 0755);

	int status = system("/boot/beos/bin/record one '/boot/two'");

	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	EXPECT_EQ(Read("it's a $volume/out"), "one /boot/two\n");
	EXPECT_NE(system("/boot/beos/bin/missing"), 0);
}


TEST_F(LibcTest, SyslogAppendsWholeLinesToTheVolumesLog)
{
	const int kWriters = 4, kEntries = 200;
	std::vector<pid_t> writers;
	for (int i = 0; i < kWriters; i++) {
		pid_t pid = fork();
		if (pid == 0) {
			for (int j = 0; j < kEntries; j++)
				syslog(LOG_NOTICE, "writer %d entry %d of a longer text", i, j);
			_exit(0);
		}
		writers.push_back(pid);
	}
	for (pid_t pid : writers)
		Reap(pid);
	syslog(LOG_WARNING, "Varnock: plain text");

	std::string log = Read("var/log/syslog");
	std::istringstream lines(log);
	int count = 0;
	for (std::string entry; std::getline(lines, entry); count++) {
		// "YYYY-MM-DD hh:mm:ss PRIORITY sender[team]: text"
		int year, month, day, hour, minute, second, team, used = 0;
		char priority[16];
		ASSERT_EQ(sscanf(entry.c_str(),
			"%4d-%2d-%2d %2d:%2d:%2d %15s platform_tests[%d]: %n", &year, &month,
			&day, &hour, &minute, &second, priority, &team, &used), 8) << entry;
		ASSERT_GT(used, 0) << entry;
		std::string text = entry.substr(used);
		bool fromWriter = text.rfind("writer ", 0) == 0
			&& text.find(" entry ") != std::string::npos
			&& text.find(" of a longer text") + 17 == text.size();
		EXPECT_TRUE(fromWriter || text == "Varnock: plain text") << entry;
	}
	EXPECT_EQ(count, kWriters * kEntries + 1);
	EXPECT_NE(log.find(" WARNING platform_tests[" + std::to_string(getpid())
		+ "]: Varnock: plain text\n"), std::string::npos);
}
