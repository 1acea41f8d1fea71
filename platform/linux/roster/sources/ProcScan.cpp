#include "linux/roster/sources/ProcScan.h"

#include <algorithm>
#include <errno.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "linux/support/Warn.h"

namespace BPrivate {

namespace {

const bigtime_t kScanInterval = 100000;
// How long every process is looked at after a table program was opened by
// a process that no event names.
const bigtime_t kEveryOneFor = 1000000;
const bigtime_t kFirstRetry = 1000;


itimerspec
Interval(bigtime_t first, bigtime_t interval)
{
	itimerspec spec = {};
	spec.it_value.tv_sec = first / 1000000;
	spec.it_value.tv_nsec = (first % 1000000) * 1000;
	spec.it_interval.tv_sec = interval / 1000000;
	spec.it_interval.tv_nsec = (interval % 1000000) * 1000;
	return spec;
}


std::vector<pid_t>
Pids(const std::vector<ProcEntry>& entries)
{
	std::vector<pid_t> pids;
	pids.reserve(entries.size());
	for (const ProcEntry& entry : entries)
		pids.push_back(entry.pid);
	return pids;
}

}


ProcScan::ProcScan(Dispatcher& dispatcher, Handler onTick)
	:
	fDispatcher(dispatcher),
	fOnTick(std::move(onTick)),
	fEveryOneUntil(0),
	fTiming(kIdle),
	fRetries(0),
	fFailed(false)
{
}


ProcScan::~ProcScan()
{
	Stop();
}


std::vector<pid_t>
ProcScan::EveryProcess()
{
	fSeen = ReadProcessList();
	return Pids(fSeen);
}


std::vector<pid_t>
ProcScan::ProcessesToLookAt(bool everyOne)
{
	std::vector<ProcEntry> now = ReadProcessList();
	std::vector<pid_t> pids = everyOne || system_time() < fEveryOneUntil
		? Pids(now) : Pids(NewProcesses(now, fSeen));
	// Those gone too: what is known of them and not held is let go of.
	for (const ProcEntry& gone : NewProcesses(fSeen, now))
		pids.push_back(gone.pid);
	fSeen = std::move(now);
	return pids;
}


void
ProcScan::LookAtEveryOne()
{
	fEveryOneUntil = system_time() + kEveryOneFor;
}


void
ProcScan::Update(Timing wanted)
{
	if (wanted != kRetrying)
		fRetries = 0;
	if (wanted == fTiming || fFailed)
		return;

	if (!fTimer.IsValid()) {
		FileDescriptor timer(timerfd_create(CLOCK_MONOTONIC,
			TFD_NONBLOCK | TFD_CLOEXEC));
		int error = errno;
		if (timer.IsValid()) {
			fTimerSource = fDispatcher.Add(timer.Get(),
				[this](uint32) { Expired(); });
			error = errno;
		}
		if (!fTimerSource.IsValid()) {
			// Said once: the table's programs may go unseen until it
			// changes.
			SayFailure(error);
			return;
		}
		fTimer = std::move(timer);
	}
	// Processes that may still be running a program are looked at soon,
	// then less and less often.
	bigtime_t retry = std::min(kScanInterval, kFirstRetry << fRetries);
	itimerspec spec = wanted == kScanning
		? Interval(kScanInterval, kScanInterval)
		: wanted == kRetrying ? Interval(retry, 0) : Interval(0, 0);
	if (timerfd_settime(fTimer.Get(), 0, &spec, nullptr) != 0) {
		SayFailure(errno);
		return;
	}
	if (wanted == kRetrying && retry < kScanInterval)
		fRetries++;
	fTiming = wanted;
}


void
ProcScan::Stop()
{
	fTimerSource.Reset();
}


void
ProcScan::Expired()
{
	uint64_t expirations;
	if (read(fTimer.Get(), &expirations, sizeof(expirations)) <= 0)
		return;
	Timing timing = fTiming;
	if (timing == kRetrying)
		fTiming = kIdle;
	fOnTick(timing);
}


void
ProcScan::SayFailure(int error)
{
	fFailed = true;
	WarnErrno("cannot start the scan of /proc", error,
		"programs of the signature table may go unseen");
}

}
