#include "MessageQueue.h"

#include <Message.h>

#include "Backend.h"

namespace BPrivate {

MessageQueue::MessageQueue()
	:
	fArrived(0),
	fArrivedBytes(0),
	fHeld(false),
	fTakenSinceReturn(0),
	fTakenBytesSinceReturn(0)
{
}


void
MessageQueue::Add(std::unique_ptr<BMessage> message,
	std::shared_ptr<std::atomic<bool>> waiting)
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		fEntries.push_back(Entry{std::move(message), 0, std::move(waiting)});
	}
	fPosted.notify_one();
}


bool
MessageQueue::AddArrived(std::unique_ptr<BMessage> message, size_t size)
{
	bool full;
	{
		std::lock_guard<std::mutex> guard(fLock);
		fEntries.push_back(Entry{std::move(message), size, nullptr});
		fArrived++;
		fArrivedBytes += size;
		full = IsFull();
		if (full)
			fHeld = true;
	}
	fPosted.notify_one();
	return !full;
}


std::unique_ptr<BMessage>
MessageQueue::Next()
{
	std::unique_lock<std::mutex> lock(fLock);
	while (fEntries.empty())
		WaitForMessage(lock, fPosted, [this] { return !fEntries.empty(); });
	Entry entry = std::move(fEntries.front());
	fEntries.pop_front();
	if (entry.waiting)
		*entry.waiting = false;
	if (entry.arrivedSize != 0) {
		fArrived--;
		fArrivedBytes -= entry.arrivedSize;
		fTakenSinceReturn++;
		fTakenBytesSinceReturn += entry.arrivedSize;
	}
	// Half the bound between holding back and reading again, so that a
	// flood does not stop and start the port at every message. Cleared
	// before the handler runs: the port it starts may fill the queue again
	// at once.
	std::function<bool()> handler;
	if (fHeld && fRoomHandler && fArrived <= kMaxArrived / 2
		&& fArrivedBytes <= kMaxArrivedBytes / 2) {
		handler = fRoomHandler;
		fHeld = false;
	}
	bool giveBack = fEntries.empty() && (fTakenSinceReturn >= kMaxArrived
		|| fTakenBytesSinceReturn >= kMaxArrivedBytes);
	if (giveBack) {
		fTakenSinceReturn = 0;
		fTakenBytesSinceReturn = 0;
	}
	lock.unlock();
	if (handler && !handler()) {
		// The port does not read: nothing can fill the queue meanwhile.
		lock.lock();
		fHeld = true;
		lock.unlock();
	}
	if (giveBack)
		ReturnFreedMemory();
	return std::move(entry.message);
}


void
MessageQueue::SetRoomHandler(std::function<bool()> handler)
{
	std::lock_guard<std::mutex> guard(fLock);
	fRoomHandler = std::move(handler);
}


bool
MessageQueue::IsFull() const
{
	return fArrived >= kMaxArrived || fArrivedBytes >= kMaxArrivedBytes;
}

}
