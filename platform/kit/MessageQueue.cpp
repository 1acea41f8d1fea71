#include "MessageQueue.h"

#include <Message.h>

#include "Backend.h"

namespace BPrivate {

void
MessageQueue::Add(std::unique_ptr<BMessage> message)
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		fMessages.push_back(std::move(message));
	}
	fPosted.notify_one();
}


std::unique_ptr<BMessage>
MessageQueue::Next()
{
	std::unique_lock<std::mutex> lock(fLock);
	while (fMessages.empty())
		WaitForMessage(lock, fPosted, [this] { return !fMessages.empty(); });
	std::unique_ptr<BMessage> message = std::move(fMessages.front());
	fMessages.pop_front();
	return message;
}

}
