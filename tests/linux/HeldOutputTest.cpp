// Standard output as the daemon's reports go through it: a report goes out
// in one write, and no line is held past the moment it was due nor comes
// after what standard error says later.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "kit/Backend.h"
#include "linux/loop/Dispatcher.h"
#include "linux/support/FileDescriptor.h"
#include "linux/support/HeldOutput.h"

using namespace BPrivate;

namespace {

// What the program does, one step at a time.
enum Step {
	// A report's first three lines, then its RAM line, as the core writes
	// them.
	kReportStart,
	kReportEnd,
	// A line of its own.
	kRotated,
	kCerrLine,
	// A line the platform says on standard error on the way.
	kPlatformLine,
	// One that a handler on the platform thread says meanwhile, as it
	// serves a signal or a change of the table.
	kPlatformThreadLine,
	kHandlerReturns,
	kExit
};

const char* const kStart = "Team: 42\nImage count: 3\nArea count: 7\n";
const char* const kEnd = "RAM area size: 4096\n";
const char* const kRotatedText = "net_server rotated\n";
const char* const kCerrText = "cerr line\n";
const char* const kPlatformText = "platform line\n";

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
			fprintf(stderr, "platform line\n");
			said = true;
			said.notify_all();
		});
	uint64_t one = 1;
	if (!source.IsValid() || write(wake.Get(), &one, sizeof(one))
			!= sizeof(one))
		_exit(100);
	said.wait(false);
}


// Runs the steps in a child whose standard output and error both go to one
// pipe, as a terminal shows them, and returns what came out, all of it
// smaller than the pipe holds. The child
// ends with status 1 + the index of a step after which the pipe did not
// hold what should be out by then.
std::string
Play(const Case& test, int& status)
{
	int ends[2];
	if (pipe(ends) != 0)
		return "no pipe";
	pid_t child = fork();
	if (child == 0) {
		dup2(ends[1], STDOUT_FILENO);
		dup2(ends[1], STDERR_FILENO);
		close(ends[1]);
		HoldReportOutput();
		for (size_t i = 0; i < test.steps.size(); i++) {
			switch (test.steps[i].first) {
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
				case kCerrLine:
					std::cerr << "cerr line\n";
					break;
				case kPlatformLine:
					WriteHeldOutput();
					fprintf(stderr, "platform line\n");
					break;
				case kPlatformThreadLine:
					SayOnPlatformThread();
					break;
				case kHandlerReturns:
					MessageHandled();
					break;
				case kExit:
					exit(0);
			}
			int pending = -1;
			if (ioctl(ends[0], FIONREAD, &pending) != 0
				|| pending != static_cast<int>(test.steps[i].second.size()))
				_exit(1 + static_cast<int>(i));
		}
		_exit(0);
	}
	// Read once the child has ended, so that it sees all it wrote still in
	// the pipe.
	close(ends[1]);
	if (child < 0 || waitpid(child, &status, 0) != child)
		status = -1;
	std::string output;
	char buffer[256];
	ssize_t count;
	while ((count = read(ends[0], buffer, sizeof(buffer))) > 0)
		output.append(buffer, count);
	close(ends[0]);
	return output;
}

}


TEST(HeldOutput, ReportGoesOutWholeAndNoLineLater)
{
	const std::string start = kStart, report = start + kEnd;
	const Case cases[] = {
		{"a report goes out with its RAM line",
			{{kReportStart, ""}, {kReportEnd, report}}},
		{"other lines go out at once", {{kRotated, kRotatedText}}},
		{"what std::cerr says comes after the lines before it",
			{{kReportStart, ""}, {kCerrLine, start + kCerrText},
				{kReportEnd, start + kCerrText + kEnd}}},
		{"what the platform says comes after the lines before it",
			{{kReportStart, ""}, {kPlatformLine, start + kPlatformText},
				{kReportEnd, start + kPlatformText + kEnd}}},
		{"what the platform thread says comes after the lines before it",
			{{kReportStart, ""}, {kPlatformThreadLine, start + kPlatformText},
				{kReportEnd, start + kPlatformText + kEnd}}},
		{"a handler that returns leaves nothing held",
			{{kReportStart, ""}, {kHandlerReturns, start}}},
		{"an exit leaves nothing held", {{kReportStart, ""}, {kExit, start}}},
		{"reports one after the other",
			{{kReportStart, ""}, {kReportEnd, report},
				{kReportStart, report}, {kReportEnd, report + report},
				{kRotated, report + report + kRotatedText}}},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		int status = -1;
		std::string output = Play(test, status);
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(WEXITSTATUS(status), 0) << "after step "
			<< WEXITSTATUS(status) - 1;
		EXPECT_EQ(output, test.steps.back().second);
	}
}
