// Standard output as the daemon's handlers write to it: what a handler
// writes goes out in one write when it returns, and no line is held past a
// wait, nor comes after what standard error says later.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <OS.h>

#include "kit/Backend.h"
#include "linux/loop/Dispatcher.h"
#include "linux/support/FileDescriptor.h"
#include "linux/support/HeldOutput.h"
#include "linux/support/SayOnce.h"

using namespace BPrivate;

namespace {

// What the program does, one step at a time.
enum Step {
	kHandlerStarts,
	// A report's first three lines, then its RAM line, each piece ended
	// with std::endl, as the core writes them.
	kReportStart,
	kReportEnd,
	// A line of its own.
	kRotated,
	// More text than a buffer takes, in one piece.
	kLongText,
	// Text that, after a report's first lines, fills the buffer to its
	// last byte; then one character more.
	kFillingText,
	kOneCharacter,
	kCerrLine,
	// A line the platform says on standard error.
	kPlatformLine,
	// One that a handler on the platform thread says meanwhile, as it
	// serves a signal or a change of the table.
	kPlatformThreadLine,
	// A script that says a line of its own.
	kScript,
	// A sleep too long to wait for: the case ends once what should be out
	// is in the pipe while it sleeps. The first text to come in the pipe
	// must be all of that; nothing may follow.
	kSnooze,
	kHandlerReturns,
	kExit
};

const char* const kStart = "Team: 42\nImage count: 3\nArea count: 7\n";
const char* const kEnd = "RAM area size: 4096\n";
const char* const kRotatedText = "net_server rotated\n";
const char* const kCerrText = "cerr line\n";
const char* const kPlatformText = "platform: line\n";
const char* const kScriptText = "script line\n";
const std::string kLong = std::string(100000, 'x') + "\n";
// What a handler's output may hold before it goes out unflushed.
const size_t kMostHeld = 64 * 1024;
const std::string kFilling(kMostHeld - std::string(kStart).size(), 'y');

// Time enough that no case could pass by waiting it out.
const bigtime_t kLongSleep = 20000000;
// The pipe holds all a case writes: the output is read once the child has
// ended.
const int kPipeSize = 1 << 20;

struct Case {
	const char* name;
	// Each step, and all that is out once it is done.
	std::vector<std::pair<Step, std::string>> steps;
};


// Has a handler on a platform thread of its own say kPlatformText on
// standard error, and returns once it has.
void
SayOnPlatformThread()
{
	BPrivate::Dispatcher dispatcher;
	BPrivate::FileDescriptor wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
	std::atomic<bool> said(false);
	BPrivate::Dispatcher::Source source = dispatcher.Add(wake.Get(),
		[&](uint32) {
			uint64_t count;
			if (read(wake.Get(), &count, sizeof(count)) != sizeof(count))
				return;
			fprintf(stderr, "platform: line\n");
			said = true;
			said.notify_all();
		});
	uint64_t one = 1;
	if (!source.IsValid() || write(wake.Get(), &one, sizeof(one))
			!= sizeof(one))
		_exit(100);
	said.wait(false);
}


// Whether the pipe holds as much as `expected`.
bool
Holds(int pipe, const std::string& expected)
{
	int pending = -1;
	return ioctl(pipe, FIONREAD, &pending) == 0
		&& pending == static_cast<int>(expected.size());
}


// Runs the steps in a child whose standard output and error both go to one
// pipe, as a terminal shows them, and returns what came out. The child ends
// with status 1 + the index of a step after which the pipe did not hold
// what should be out by then.
std::string
Play(const Case& test, int& status)
{
	int ends[2];
	if (pipe(ends) != 0)
		return "no pipe";
	if (fcntl(ends[1], F_SETPIPE_SZ, kPipeSize) < kPipeSize) {
		close(ends[0]);
		close(ends[1]);
		return "no pipe large enough";
	}
	pid_t child = fork();
	if (child == 0) {
		dup2(ends[1], STDOUT_FILENO);
		dup2(ends[1], STDERR_FILENO);
		close(ends[1]);
		HoldReportOutput();
		for (size_t i = 0; i < test.steps.size(); i++) {
			const std::string& expected = test.steps[i].second;
			int failure = 1 + static_cast<int>(i);
			switch (test.steps[i].first) {
				case kHandlerStarts:
					MessageTaken();
					break;
				case kReportStart:
					std::cout << "Team: 42\nImage count: 3\nArea count: 7"
						<< std::endl;
					break;
				case kReportEnd:
					std::cout << "RAM area size: 4096" << std::endl;
					break;
				case kRotated:
					std::cout << "net_server rotated" << std::endl;
					break;
				case kLongText:
					std::cout << kLong;
					break;
				case kFillingText:
					std::cout << kFilling;
					break;
				case kOneCharacter:
					std::cout << 'z';
					break;
				case kCerrLine:
					std::cerr << "cerr line\n";
					break;
				case kPlatformLine:
					SayOnce("line");
					break;
				case kPlatformThreadLine:
					SayOnPlatformThread();
					break;
				case kScript:
					if (system("echo script line") != 0)
						_exit(failure);
					break;
				case kSnooze:
				{
					int reader = ends[0];
					std::thread([reader, &expected, failure]() {
						pollfd ready = {reader, POLLIN, 0};
						while (poll(&ready, 1, -1) != 1) {
						}
						_exit(Holds(reader, expected) ? 0 : failure);
					}).detach();
					snooze(kLongSleep);
					break;
				}
				case kHandlerReturns:
					MessageHandled();
					break;
				case kExit:
					exit(0);
			}
			if (!Holds(ends[0], expected))
				_exit(failure);
		}
		_exit(0);
	}
	// Read once the child has ended, so that it sees all it wrote still in
	// the pipe.
	close(ends[1]);
	if (child < 0 || waitpid(child, &status, 0) != child)
		status = -1;
	std::string output;
	char buffer[4096];
	ssize_t count;
	while ((count = read(ends[0], buffer, sizeof(buffer))) > 0)
		output.append(buffer, static_cast<size_t>(count));
	close(ends[0]);
	return output;
}

}


TEST(HeldOutput, HandlerOutputGoesOutWholeAndNoLineLater)
{
	const std::string start = kStart, report = start + kEnd;
	const Case cases[] = {
		{"a report goes out when its handler returns",
			{{kHandlerStarts, ""}, {kReportStart, ""}, {kReportEnd, ""},
				{kHandlerReturns, report}}},
		{"reports of one handler after another",
			{{kHandlerStarts, ""}, {kReportStart, ""}, {kReportEnd, ""},
				{kHandlerReturns, report}, {kHandlerStarts, report},
				{kReportStart, report}, {kReportEnd, report},
				{kHandlerReturns, report + report}}},
		{"outside a handler each flush goes out at once",
			{{kReportStart, start}, {kReportEnd, report},
				{kHandlerStarts, report}, {kRotated, report},
				{kHandlerReturns, report + kRotatedText},
				{kRotated, report + kRotatedText + kRotatedText}}},
		{"a line goes out before a snooze sleeps",
			{{kHandlerStarts, ""}, {kRotated, ""}, {kSnooze, kRotatedText}}},
		{"a line goes out before a script runs",
			{{kHandlerStarts, ""}, {kRotated, ""},
				{kScript, std::string(kRotatedText) + kScriptText},
				{kRotated, std::string(kRotatedText) + kScriptText},
				{kHandlerReturns, std::string(kRotatedText) + kScriptText
					+ kRotatedText}}},
		{"what std::cerr says comes after the lines before it",
			{{kHandlerStarts, ""}, {kReportStart, ""},
				{kCerrLine, start + kCerrText},
				{kReportEnd, start + kCerrText},
				{kHandlerReturns, start + kCerrText + kEnd}}},
		{"what the platform says comes after the lines before it",
			{{kHandlerStarts, ""}, {kReportStart, ""},
				{kPlatformLine, start + kPlatformText},
				{kReportEnd, start + kPlatformText},
				{kHandlerReturns, start + kPlatformText + kEnd}}},
		{"what the platform thread says comes after the lines before it",
			{{kHandlerStarts, ""}, {kReportStart, ""},
				{kPlatformThreadLine, start + kPlatformText},
				{kReportEnd, start + kPlatformText},
				{kHandlerReturns, start + kPlatformText + kEnd}}},
		{"more than a buffer takes goes out without waiting",
			{{kHandlerStarts, ""}, {kReportStart, ""},
				{kLongText, start + kLong}}},
		{"a buffer full to its last byte holds; one more goes out",
			{{kHandlerStarts, ""}, {kReportStart, ""}, {kFillingText, ""},
				{kOneCharacter, start + kFilling + "z"}}},
		{"an exit leaves nothing held",
			{{kHandlerStarts, ""}, {kReportStart, ""}, {kExit, start}}},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		int status = -1;
		std::string output = Play(test, status);
		ASSERT_TRUE(WIFEXITED(status)) << output;
		EXPECT_EQ(WEXITSTATUS(status), 0) << "after step "
			<< WEXITSTATUS(status) - 1;
		EXPECT_EQ(output, test.steps.back().second);
	}
}
