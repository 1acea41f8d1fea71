// The platform thread's dispatcher: which handler an event reaches.
#include <gtest/gtest.h>

#include <future>
#include <sys/eventfd.h>
#include <unistd.h>

#include "linux/loop/Dispatcher.h"
#include "linux/support/FileDescriptor.h"

using namespace BPrivate;

namespace {

void
Signal(const FileDescriptor& event)
{
	uint64_t one = 1;
	ASSERT_EQ(write(event.Get(), &one, sizeof(one)), 8);
}

}


// Between the wake-up and the handling, a handler closes another source's
// descriptor and a new source takes its number: the new handler does not
// run on the old source's event, nor does the old one.
TEST(Dispatcher, EventOfASourceThatWentReachesNoHandler)
{
	Dispatcher dispatcher;
	FileDescriptor gate(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
	FileDescriptor first(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
	FileDescriptor second(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
	int secondNumber = second.Get();
	FileDescriptor taker;
	Dispatcher::Source gateSource, firstSource, secondSource, takerSource;
	int secondRuns = 0, takerRuns = 0;
	std::promise<void> atGate, open, handled;

	{
		std::lock_guard<std::recursive_mutex> guard(dispatcher.Lock());
		// Holds the platform thread while both become ready, so that one
		// wake-up brings both.
		gateSource = dispatcher.Add(gate.Get(), [&](uint32) {
			gateSource.Reset();
			atGate.set_value();
			open.get_future().wait();
		});
		secondSource = dispatcher.Add(second.Get(),
			[&](uint32) { secondRuns++; });
		firstSource = dispatcher.Add(first.Get(), [&](uint32) {
			secondSource.Reset();
			second.Reset();
			// A source that is not ready, on the number that was freed.
			FileDescriptor fresh(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
			taker = FileDescriptor(dup2(fresh.Get(), secondNumber));
			takerSource = dispatcher.Add(taker.Get(),
				[&](uint32) { takerRuns++; });
			firstSource.Reset();
			handled.set_value();
		}, Dispatcher::kFirst);
		ASSERT_TRUE(gateSource.IsValid());
		ASSERT_TRUE(firstSource.IsValid());
		ASSERT_TRUE(secondSource.IsValid());
	}
	Signal(gate);
	atGate.get_future().wait();
	Signal(second);
	Signal(first);
	open.set_value();
	handled.get_future().wait();
	// The batch is over once the lock is free again.
	std::lock_guard<std::recursive_mutex> guard(dispatcher.Lock());

	EXPECT_EQ(taker.Get(), secondNumber);
	EXPECT_TRUE(takerSource.IsValid());
	EXPECT_EQ(secondRuns, 0);
	EXPECT_EQ(takerRuns, 0);
}
