// The scan of /proc, for the runs of table programs that no event names:
// one read of the folder per tick, whose entries carry an inode number
// that changes when a pid goes to a new process, so that a scan looks only
// at the processes that are new since the last one. Its timer ticks at a
// short fixed interval while the scan is wanted, or falls due once, soon
// and then less often, while a process waits for another look.
#pragma once

#include <OS.h>

#include <functional>
#include <vector>

#include "linux/loop/Dispatcher.h"
#include "linux/process/ProcessList.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

class ProcScan {
public:
	// What the timer is set for: nothing, the scan's ticks, or the next
	// look at the processes that wait for one.
	enum Timing { kIdle, kScanning, kRetrying };
	// Runs on the platform thread, with the dispatcher's lock held, when
	// the timer falls due, with what it was set for.
	typedef std::function<void(Timing timing)> Handler;

	ProcScan(Dispatcher& dispatcher, Handler onTick);
	~ProcScan();

	// Every process there is now; the next scan looks at those new since.
	std::vector<pid_t> EveryProcess();
	// The processes a scan looks at: every one when `everyOne` or for a
	// while after LookAtEveryOne, otherwise those new since the last look;
	// and those gone since.
	std::vector<pid_t> ProcessesToLookAt(bool everyOne);
	// Any process may run a table program soon: the scans of the next
	// second look at every one.
	void LookAtEveryOne();

	Timing CurrentTiming() const { return fTiming; }
	// Sets the timer for what is wanted. One that cannot be set is said
	// once, and not tried again until TryAgain.
	void Update(Timing wanted);
	void TryAgain() { fFailed = false; }
	// No tick is handled from then on.
	void Stop();

private:
	void Expired();
	void SayFailure(int error);

	Dispatcher& fDispatcher;
	Handler fOnTick;
	// The processes in /proc at the last look.
	std::vector<ProcEntry> fSeen;
	// Until when every process is looked at.
	bigtime_t fEveryOneUntil;
	// Each source goes before the descriptor it waits on.
	FileDescriptor fTimer;
	Dispatcher::Source fTimerSource;
	Timing fTiming;
	int fRetries;
	bool fFailed;
};

}
