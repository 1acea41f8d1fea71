/*
 * Passes each report through the counter in fWords, prints the lines that come back, and keeps one
 * timer set for the next count that falls due. Say and Expired both end in SetTimer, because
 * either may change when the next count is due. The timer is made only once a count is waiting.
 */
#include "linux/roster/adapters/RosterWords.h"

#include <stdio.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "linux/support/Warn.h"

namespace BPrivate {

RosterWords::RosterWords(Dispatcher& dispatcher)
	:
	fDispatcher(dispatcher)
{
}


void
RosterWords::Say(const std::string& kind, const std::string& first,
	const std::string& like)
{
	Write(fWords.Say(kind, first, like, system_time()));
	SetTimer();
}


void
RosterWords::Stop()
{
	fTimerSource.Reset();
}


std::string
RosterWords::Printable(const std::string& text)
{
	std::string printable;
	printable.reserve(text.size());
	for (char byte : text) {
		unsigned char c = static_cast<unsigned char>(byte);
		// The backslash is escaped as well, so that a literal \x0a in the text cannot be mistaken
		// for an escaped newline. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole.
		if (c >= 0x20 && c != 0x7f && c != '\\') {
			printable += static_cast<char>(c);
			continue;
		}
		char escaped[5];
		snprintf(escaped, sizeof(escaped), "\\x%02x", c);
		printable += escaped;
	}
	return printable;
}


void
RosterWords::Write(const std::vector<std::string>& lines)
{
	if (lines.empty())
		return;
	for (const std::string& line : lines)
		Warn(line);
}


void
RosterWords::SetTimer()
{
	std::optional<bigtime_t> due = fWords.NextDue();
	if (!due)
		return;
	if (!fTimer.IsValid()) {
		// Without a timer, a count due is said with the next of its kind.
		FileDescriptor timer(timerfd_create(CLOCK_MONOTONIC,
			TFD_NONBLOCK | TFD_CLOEXEC));
		if (!timer.IsValid())
			return;
		fTimerSource = fDispatcher.Add(timer.Get(),
			[this](uint32) { Expired(); });
		if (!fTimerSource.IsValid())
			return;
		// Kept only once its source is valid, so that a failed Add leaves fTimer invalid and the
		// next call tries afresh.
		fTimer = std::move(timer);
	}
	// The clock of system_time.
	itimerspec spec = {};
	// A due time of 12345678 microseconds becomes 12 s and 345678000 ns.
	spec.it_value.tv_sec = *due / 1000000;
	spec.it_value.tv_nsec = (*due % 1000000) * 1000;
	if (timerfd_settime(fTimer.Get(), TFD_TIMER_ABSTIME, &spec, nullptr)
			!= 0) {
		fTimerSource.Reset();
		fTimer = FileDescriptor();
	}
}


void
RosterWords::Expired()
{
	uint64_t expirations;
	if (read(fTimer.Get(), &expirations, sizeof(expirations)) <= 0)
		return;
	Write(fWords.Due(system_time()));
	SetTimer();
}

}
