// The moments a restart goes through, as the processes involved see them:
// each stamp is one line "KIND PID NANOSECONDS" (CLOCK_MONOTONIC, so every
// process's stamps share one clock) appended in a single write to the file
// that BENCH_STAMPS names. Without BENCH_STAMPS nothing is stamped.
#pragma once

#include <stdint.h>
#include <sys/types.h>

class StampFile {
public:
	// Opens the file once, so that a signal handler can stamp.
	StampFile();
	~StampFile();

	// Async-signal-safe: formats by hand and writes once.
	void Stamp(const char* kind, pid_t pid) const;

private:
	StampFile(const StampFile&) = delete;
	StampFile& operator=(const StampFile&) = delete;

	int fFd;
};

int64_t MonotonicNanoseconds();
