// The queue behind a looper: filled from any thread, emptied by the loop.
#pragma once

#include <SupportDefs.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class BLooper;
class BMessage;

namespace BPrivate {

// Messages that arrived from other teams are bounded: once kMaxArrived of
// them, or kMaxArrivedBytes as they arrived, wait in the queue, the port
// that read them reads no more until the loop has taken half of them.
// Whatever is sent meanwhile waits in the port, and a sender finds it full
// as it would a port that is not read fast enough. The application's own
// messages (its runners, the roster's notices, its signals) are never held
// back, so that a flood neither loses them nor grows without bound. When
// the loop empties the queue after it has taken a bound's worth of
// arrived messages or bytes since it last did, the memory they took is
// given back: at the end of a flood, and once in a while during one.
class MessageQueue {
public:
	static constexpr int32 kMaxArrived = 256;
	static constexpr size_t kMaxArrivedBytes = 256 * 1024;

	MessageQueue();

	// One of the application's own. A `waiting` mark, set by the sender,
	// is cleared as the message is taken.
	void Add(std::unique_ptr<BMessage> message,
		std::shared_ptr<std::atomic<bool>> waiting = nullptr);
	// One that arrived from another team, `size` bytes as it was sent.
	// Returns false when the queue is full: the caller reads no more until
	// the room handler asks it to.
	bool AddArrived(std::unique_ptr<BMessage> message, size_t size);
	// Blocks until a message is queued, then takes the oldest.
	std::unique_ptr<BMessage> Next();

	// Called on the loop's thread, without the queue's lock, once a full
	// queue has room again; it returns whether reading has started again,
	// and is called again at the next message taken while it has not.
	// Empty for none.
	void SetRoomHandler(std::function<bool()> handler);

private:
	struct Entry {
		std::unique_ptr<BMessage> message;
		// Its size as it arrived; 0 for the application's own.
		size_t arrivedSize;
		std::shared_ptr<std::atomic<bool>> waiting;
	};

	bool IsFull() const;

	std::mutex fLock;
	std::condition_variable fPosted;
	std::deque<Entry> fEntries;
	int32 fArrived;
	size_t fArrivedBytes;
	// Set once the queue was full, until the room handler has started
	// reading again.
	bool fHeld;
	// Arrived messages, and their bytes, taken since the memory was last
	// given back.
	int32 fTakenSinceReturn;
	size_t fTakenBytesSinceReturn;
	std::function<bool()> fRoomHandler;
};

// The queue of a looper, for the platform's port to fill.
MessageQueue& QueueOf(BLooper& looper);

}
