// A line's pid file that does not exist while its program runs: said of
// the process that has run longest once it has run the grace period, and
// looked at again when the oldest will have.
#include <gtest/gtest.h>

#include "linux/roster/adapters/MissingPidFiles.h"

using namespace BPrivate;

// Feeds JudgeMissingPidFile and DescribeMissingPidFile fixed values, so no process or file has to
// exist. The first test takes run times relative to kPidFileGrace and expects one of three
// verdicts: nothing, wait, or say. The second fixes the exact wording of the message, with and
// without a pid file found elsewhere.
TEST(MissingPidFiles, SaysAFileMissingOnceItsProgramHasRunTheGrace)
{
	const bigtime_t kGrace = kPidFileGrace;
	struct Row {
		const char* what;
		bool exists;
		// Each run is a pid and how long it has been running.
		std::vector<ProgramRun> runs;
		MissingPidFileVerdict::Kind kind;
		// Set only with kSay, otherwise -1; likewise the wait is nonzero only with kWait.
		pid_t pid;
		bigtime_t wait;
	};
	// The bound is inclusive: at kGrace - 1 there is 1 left to wait, at kGrace it is said. The
	// runs are in no order, so the oldest must be found by its time: with 5 and 300, the wait is
	// kGrace - 300, not kGrace - 5.
	const Row rows[] = {
		{"the file exists", true, {{100, kGrace * 5}}, MissingPidFileVerdict::kNothing,
			-1, 0},
		{"nothing runs the program", false, {}, MissingPidFileVerdict::kNothing, -1,
			0},
		{"just started", false, {{100, 0}}, MissingPidFileVerdict::kWait, -1, kGrace},
		{"within the grace", false, {{100, kGrace - 1}},
			MissingPidFileVerdict::kWait, -1, 1},
		{"the grace run out", false, {{100, kGrace}}, MissingPidFileVerdict::kSay,
			100, 0},
		{"the oldest of several", false, {{102, 5}, {100, kGrace + 7},
			{101, kGrace * 2}}, MissingPidFileVerdict::kSay, 101, 0},
		{"the oldest decides the wait", false, {{102, 5}, {101, 300}},
			MissingPidFileVerdict::kWait, -1, kGrace - 300},
	};
	for (const Row& row : rows) {
		MissingPidFileVerdict verdict = JudgeMissingPidFile(row.exists, row.runs);
		EXPECT_EQ(verdict.kind, row.kind) << row.what;
		EXPECT_EQ(verdict.pid, row.pid) << row.what;
		EXPECT_EQ(verdict.wait, row.wait) << row.what;
	}
}


TEST(MissingPidFiles, SaysWhereThePidFileSeemsToBe)
{
	SignatureTable::Entry entry;
	entry.line = 3;
	entry.executable = "/usr/bin/redis-server";
	entry.pidFile = "/run/redis.pid";
	const std::string said = "the signature table /etc/varnock/app_signatures "
		"line 3 names the pid file /run/redis.pid, which does not exist while "
		"pid 4242 has run /usr/bin/redis-server for over 10 s; not watched: ";
	// The pid in the found file, 4243, differs from the running 4242, so a mix-up of the two would
	// show.
	EXPECT_EQ(DescribeMissingPidFile("/etc/varnock/app_signatures", entry,
		4242, FoundPidFile{"/run/redis/redis-server.pid", 4243}), said
		+ "its pid file seems to be /run/redis/redis-server.pid, which holds "
		"pid 4243");
	EXPECT_EQ(DescribeMissingPidFile("/etc/varnock/app_signatures", entry,
		4242, std::nullopt), said + "see where the program writes its pid "
		"file");
}
