// A temporary boot volume for tests of the Linux platform, and small
// helpers to run processes in it.
#pragma once

#include <gtest/gtest.h>

#include <OS.h>

#include <functional>
#include <string>
#include <vector>

class BootVolumeTest : public testing::Test {
public:
	// Runs a program to its end; returns its exit status, -1 if it failed.
	static int Run(const std::vector<std::string>& argv);
	static void Reap(pid_t pid);
	// Sends the signal to that process alone: a pid of 0 or below, which
	// kill would take for a group or for every process this user may
	// signal, is a failure of the test instead.
	static void Signal(pid_t pid, int signal);
	// Waits up to the timeout for the condition, checking every 10 ms.
	static bool WaitFor(const std::function<bool()>& condition,
		bigtime_t timeout = 5000000);

protected:
	void SetUp() override;
	void TearDown() override;

	std::string Path(const std::string& inside) const;
	void Write(const std::string& inside, const std::string& text,
		mode_t mode = 0644);
	std::string Read(const std::string& inside) const;

	// Starts a program; it is killed and reaped at the end of the test.
	pid_t Spawn(const std::vector<std::string>& argv);
	std::string fVolume;
	std::vector<pid_t> fSpawned;
};
