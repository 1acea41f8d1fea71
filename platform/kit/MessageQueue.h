// The queue behind a looper: filled from any thread, emptied by the loop.
#ifndef _KIT_MESSAGE_QUEUE_H
#define _KIT_MESSAGE_QUEUE_H

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class BMessage;

namespace BPrivate {

class MessageQueue {
public:
	void Add(std::unique_ptr<BMessage> message);
	// Blocks until a message is queued, then takes the oldest.
	std::unique_ptr<BMessage> Next();

private:
	std::mutex fLock;
	std::condition_variable fPosted;
	std::deque<std::unique_ptr<BMessage>> fMessages;
};

}

#endif
