/*
 * Lets a runner's copy into a local queue only when the flag shared with that queue shows the last
 * one taken.
 */
#include "RunnerPost.h"

#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include "MessageQueue.h"

namespace BPrivate {

RunnerPost::RunnerPost()
	:
	fWaiting(std::make_shared<std::atomic<bool>>(false))
{
}


bool
RunnerPost::Send(const BMessenger& target, const BMessage& message)
{
	if (target.fLooper == NULL) {
		target.SendMessage(const_cast<BMessage*>(&message));
		return true;
	}
	// Set before the copy is queued: set afterwards, it could overwrite the queue's clearing and
	// block later copies.
	if (fWaiting->exchange(true))
		return false;
	auto copy = std::make_unique<BMessage>(message);
	copy->fReturnTeam = -1;
	QueueOf(*target.fLooper).Add(std::move(copy), fWaiting);
	return true;
}

}
