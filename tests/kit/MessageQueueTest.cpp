// The looper's queue under a flood from other teams: how much of it waits,
// when the port is asked to read again, and that nothing is lost or
// reordered on the way.
#include <gtest/gtest.h>

#include <Message.h>

#include <vector>

#include "FakeBackend.h"
#include "kit/MessageQueue.h"

using BPrivate::MessageQueue;

namespace {

// A queue whose room handler counts its calls and answers as told.
class QueueTest : public testing::Test {
protected:
	QueueTest()
		:
		fMachine(Fake::Machine::Reset())
	{
		fQueue.SetRoomHandler([this] {
			fRoomCalls++;
			return fListens;
		});
	}

	// Arrived messages numbered from fNext, `size` bytes each, until the
	// queue says it is full; returns how many it took.
	int32 FillArrived(size_t size)
	{
		for (int32 taken = 1; ; taken++) {
			if (!fQueue.AddArrived(Numbered(fNext++), size))
				return taken;
			if (taken > MessageQueue::kMaxArrived)
				return taken;
		}
	}

	static std::unique_ptr<BMessage> Numbered(int32 number)
	{
		auto message = std::make_unique<BMessage>('seq ');
		message->AddInt32("n", number);
		return message;
	}

	static int32 NumberOf(const BMessage& message)
	{
		int32 number = -1;
		message.FindInt32("n", &number);
		return number;
	}

	Fake::Machine& fMachine;
	MessageQueue fQueue;
	int32 fNext = 0;
	int32 fRoomCalls = 0;
	bool fListens = true;
};

struct Bound {
	const char* name;
	size_t size;
	int32 full;
};

void
PrintTo(const Bound& bound, std::ostream* os)
{
	*os << bound.name;
}

class QueueBound : public QueueTest,
	public testing::WithParamInterface<Bound> {
};

}


// Full at the bound, whichever of the count or the bytes comes first.
TEST_P(QueueBound, FullAtTheBound)
{
	EXPECT_EQ(FillArrived(GetParam().size), GetParam().full);
}


// The memory a flood took is given back once the loop has taken what
// would fill the queue, and the queue is empty: not before, and not while
// any message still waits.
TEST_P(QueueBound, MemoryGivenBackOnceABoundsWorthIsTaken)
{
	for (int32 i = 0; i < GetParam().full - 1; i++) {
		fQueue.AddArrived(Numbered(fNext++), GetParam().size);
		fQueue.Next();
	}
	EXPECT_EQ(fMachine.memoryReturns, 0);
	fQueue.AddArrived(Numbered(fNext++), GetParam().size);
	fQueue.Add(std::make_unique<BMessage>('own '));
	fQueue.Next();
	EXPECT_EQ(fMachine.memoryReturns, 0);
	fQueue.Next();
	EXPECT_EQ(fMachine.memoryReturns, 1);

	fQueue.AddArrived(Numbered(fNext++), GetParam().size);
	fQueue.Next();
	EXPECT_EQ(fMachine.memoryReturns, 1);
}

INSTANTIATE_TEST_SUITE_P(Queue, QueueBound, testing::Values(
	Bound{"SmallMessagesByCount", 16, MessageQueue::kMaxArrived},
	Bound{"LargestMessagesByBytes", 65536,
		MessageQueue::kMaxArrivedBytes / 65536},
	Bound{"BytesJustOverTheShare", MessageQueue::kMaxArrivedBytes / 10 + 1,
		10}),
	[](const testing::TestParamInfo<Bound>& test) {
		return std::string(test.param.name);
	});


// The application's own messages neither count nor are held back: a
// flood that fills the queue leaves room for its runners and notices.
TEST_F(QueueTest, OwnMessagesAreNeverHeldBack)
{
	for (int32 i = 0; i < 3 * MessageQueue::kMaxArrived; i++)
		fQueue.Add(std::make_unique<BMessage>('own '));
	EXPECT_EQ(FillArrived(16), MessageQueue::kMaxArrived);
}


// A full queue asks the port to read again once the loop has taken half
// of what waits, not before, and once only; the messages come out in the
// order they went in, the application's own among those that arrived.
TEST_F(QueueTest, RoomAgainAtHalfTheBoundInOrder)
{
	fQueue.Add(std::make_unique<BMessage>('own '));
	ASSERT_EQ(FillArrived(16), MessageQueue::kMaxArrived);
	EXPECT_EQ(fQueue.Next()->what, uint32('own '));

	int32 expected = 0;
	for (; expected < MessageQueue::kMaxArrived / 2 - 1; expected++)
		EXPECT_EQ(NumberOf(*fQueue.Next()), expected);
	EXPECT_EQ(fRoomCalls, 0);
	EXPECT_EQ(NumberOf(*fQueue.Next()), expected++);
	EXPECT_EQ(fRoomCalls, 1);

	fQueue.Add(std::make_unique<BMessage>('own '));
	EXPECT_TRUE(fQueue.AddArrived(Numbered(fNext), 16));
	while (expected < fNext)
		EXPECT_EQ(NumberOf(*fQueue.Next()), expected++);
	EXPECT_EQ(fQueue.Next()->what, uint32('own '));
	EXPECT_EQ(NumberOf(*fQueue.Next()), fNext);
	EXPECT_EQ(fRoomCalls, 1);
}


// A port that cannot listen again is asked again at each message taken,
// until it can.
TEST_F(QueueTest, RoomAskedAgainWhileThePortCannotListen)
{
	ASSERT_EQ(FillArrived(16), MessageQueue::kMaxArrived);
	fListens = false;
	for (int32 i = 0; i < MessageQueue::kMaxArrived / 2; i++)
		fQueue.Next();
	EXPECT_EQ(fRoomCalls, 1);
	fQueue.Next();
	EXPECT_EQ(fRoomCalls, 2);
	fListens = true;
	fQueue.Next();
	fQueue.Next();
	EXPECT_EQ(fRoomCalls, 3);
}
