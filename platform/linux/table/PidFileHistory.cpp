/*
 * Puts a pid file's last write and a process's start on one scale, nanoseconds of the boot clock,
 * to judge whether the file can name the process. Read and Judge both go through Note, which keeps
 * one record for each path and replaces it when the version differs. Judge then compares the
 * record's bound with the start time. One lock guards the records and the least offset; Note and
 * SampleOffset count on their caller holding it.
 */
#include "linux/table/PidFileHistory.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include "linux/support/Fatal.h"

namespace BPrivate {

namespace {

int64
Read(clockid_t clock)
{
	timespec now;
	if (clock_gettime(clock, &now) != 0)
		CannotStart(EX_OSERR, "cannot read the clock", errno);
	return int64(now.tv_sec) * 1000000000 + now.tv_nsec;
}


class SystemClocks : public PidFileHistory::Clocks {
public:
	SystemClocks()
		:
		fTick(1000000000 / TicksPerSecond())
	{
	}

	int64 Boot() const override { return Read(CLOCK_BOOTTIME); }
	int64 Wall() const override { return Read(CLOCK_REALTIME); }
	int64 Tick() const override { return fTick; }

private:
	static long TicksPerSecond()
	{
		long ticks = sysconf(_SC_CLK_TCK);
		if (ticks <= 0)
			CannotStart(EX_OSERR, "cannot tell the length of a clock tick");
		return ticks;
	}

	int64 fTick;
};

}


PidFileHistory::PidFileHistory(const Clocks& clocks)
	:
	fClocks(clocks),
	fLeastOffset(clocks.Wall() - clocks.Boot())
{
}


PidFileHistory&
PidFileHistory::Here()
{
	// Built before the history, which keeps a reference to it, and so destroyed after it.
	static SystemClocks sClocks;
	static PidFileHistory sHistory(sClocks);
	return sHistory;
}


void
PidFileHistory::Read(const std::string& path,
	const std::optional<PidFileVersion>& version)
{
	std::lock_guard<std::mutex> guard(fLock);
	Note(path, version);
}


PidFileVerdict
PidFileHistory::Judge(const std::string& path, const PidFileVersion& version,
	uint64 startTime)
{
	std::lock_guard<std::mutex> guard(fLock);
	Record& record = Note(path, version);
	if (record.named) {
		return *record.named == startTime ? PidFileVerdict::kNamesIt
			: PidFileVerdict::kNamedAnother;
	}
	// A start time is cut down to its tick: one that is later still
	// started after.
	if (int64(startTime) * fClocks.Tick() > record.writtenBy) {
		return record.seenWritten ? PidFileVerdict::kWrittenBefore
			: PidFileVerdict::kWrittenBeforeByItsTime;
	}
	// Kept in the record itself, so a later call with another start time gets kNamedAnother until
	// the version changes.
	record.named = startTime;
	return PidFileVerdict::kNamesIt;
}


void
PidFileHistory::ClockSet()
{
	std::lock_guard<std::mutex> guard(fLock);
	SampleOffset();
}


PidFileHistory::Record&
PidFileHistory::Note(const std::string& path,
	const std::optional<PidFileVersion>& version)
{
	auto found = fFiles.find(path);
	if (found != fFiles.end() && found->second.version == version)
		return found->second;
	Record record;
	record.version = version;
	if (found != fFiles.end()) {
		record.seenWritten = true;
		record.writtenBy = fClocks.Boot();
	} else if (version) {
		SampleOffset();
		// Written at 1000 s by the wall clock, with a least offset of 900 s, the bound is 100 s
		// after boot plus 60 s of slack: 160 s.
		record.writtenBy = version->modified - fLeastOffset + kSlack;
	}
	Record& kept = fFiles[path];
	kept = record;
	return kept;
}


void
PidFileHistory::SampleOffset()
{
	int64 offset = fClocks.Wall() - fClocks.Boot();
	if (offset < fLeastOffset)
		fLeastOffset = offset;
}

}
