// An application's port flooded by senders of its own user: while the loop
// is held up, the port takes no more than its queue's bound and what the
// socket itself holds; every message the port accepted reaches the loop
// once, in the order its sender sent it.
#include "BootVolumeTest.h"

#include <Application.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>

#include <fstream>
#include <future>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kit/MessageQueue.h"
#include "linux/ports/PortFile.h"

using namespace BPrivate;

namespace {

const char* const kSinkSignature = "application/x-vnd.test-flood";
const uint32 kFlood = 'fld ', kDone = 'done', kGiveUp = 'gvup';
const int32 kSenders = 4;

// Records the numbers of each sender's messages; holds the loop up in its
// first message until released.
class Sink : public BApplication {
public:
	Sink()
		:
		BApplication(kSinkSignature),
		received(kSenders + 1)
	{
		BMessage giveUp(kGiveUp);
		fGiveUp = new BMessageRunner(BMessenger(this), &giveUp, 60000000, 1);
	}

	~Sink()
	{
		delete fGiveUp;
	}

	void MessageReceived(BMessage* message) override
	{
		int32 sender = -1, number = -1;
		switch (message->what) {
			case kGiveUp:
				ADD_FAILURE() << "the flood did not end in time";
				Quit();
				break;
			case kDone:
				Quit();
				break;
			case kFlood:
				if (message->FindInt32("sender", &sender) != B_OK
					|| message->FindInt32("n", &number) != B_OK
					|| sender < 0 || sender > kSenders) {
					ADD_FAILURE() << "a message the flood did not send";
					break;
				}
				received[static_cast<size_t>(sender)].push_back(number);
				if (!fWasHeld) {
					fWasHeld = true;
					held.set_value();
					release.get_future().wait();
				}
				break;
			default:
				BApplication::MessageReceived(message);
				break;
		}
	}

	std::promise<void> held, release;
	// Read once the loop has ended.
	std::vector<std::vector<int32>> received;

private:
	BMessageRunner* fGiveUp;
	bool fWasHeld = false;
};


// One sender's messages, flattened; what the port took of them.
class Sender {
public:
	Sender(const PortFile& port, int32 index)
		:
		fPort(port),
		fIndex(index)
	{
	}

	// Whether the port took the message; a send that fails otherwise than
	// on a full port is a failure.
	bool Send(int32 number)
	{
		BMessage message(kFlood);
		message.AddInt32("sender", fIndex);
		message.AddInt32("n", number);
		std::vector<char> flat(static_cast<size_t>(message.FlattenedSize()));
		EXPECT_EQ(message.Flatten(flat.data(),
			static_cast<ssize_t>(flat.size())), B_OK);
		status_t status = fPort.Send(flat.data(), flat.size());
		EXPECT_TRUE(status == B_OK || status == B_WOULD_BLOCK) << status;
		if (status != B_OK)
			return false;
		accepted.push_back(number);
		return true;
	}

	std::vector<int32> accepted;

private:
	const PortFile& fPort;
	int32 fIndex;
};


// How many datagrams a local socket holds before its senders find it full.
size_t
SocketBacklog()
{
	size_t backlog = 0;
	std::ifstream("/proc/sys/net/unix/max_dgram_qlen") >> backlog;
	return backlog + 1;
}

}


class FloodTest : public BootVolumeTest {
};


TEST_F(FloodTest, AcceptedMessagesArriveOnceInOrderAndTheBoundHolds)
{
	const int32 kHeldAttempts = 50000, kPerSender = 20000;
	Sink sink;
	auto ports = PortFile::Find([](const PortName& name) {
		return name.team == getpid(); });
	ASSERT_EQ(ports.size(), 1u);
	const PortFile& port = *ports.front();
	std::vector<Sender> senders;
	for (int32 i = 0; i <= kSenders; i++)
		senders.emplace_back(port, i);
	size_t acceptedWhileHeld = 0;

	std::thread player([&] {
		// The first message holds the loop up; what the port takes
		// meanwhile waits in the queue up to its bound, then in the socket.
		ASSERT_TRUE(senders[0].Send(0));
		sink.held.get_future().wait();
		for (int32 n = 1; n <= kHeldAttempts; n++)
			senders[0].Send(n);
		acceptedWhileHeld = senders[0].accepted.size() - 1;
		sink.release.set_value();

		// Then all at once, while the loop takes them.
		std::vector<std::thread> flood;
		for (size_t i = 1; i <= size_t(kSenders); i++) {
			flood.emplace_back([&sender = senders[i]] {
				for (int32 n = 0; n < kPerSender; n++)
					sender.Send(n);
			});
		}
		for (std::thread& thread : flood)
			thread.join();
		// Sent after every other, so it comes after them: the port may be
		// full for a while yet.
		BMessage done(kDone);
		std::vector<char> flat(static_cast<size_t>(done.FlattenedSize()));
		ASSERT_EQ(done.Flatten(flat.data(),
			static_cast<ssize_t>(flat.size())), B_OK);
		status_t status;
		while ((status = port.Send(flat.data(), flat.size())) == B_WOULD_BLOCK)
			sched_yield();
		EXPECT_EQ(status, B_OK);
	});
	sink.Run();
	player.join();

	EXPECT_LE(acceptedWhileHeld,
		size_t(MessageQueue::kMaxArrived) + SocketBacklog());
	for (size_t i = 0; i <= size_t(kSenders); i++)
		EXPECT_EQ(sink.received[i], senders[i].accepted) << "sender " << i;
}
