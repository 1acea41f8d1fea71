// How a message runner sends, on every platform: a copy goes to the target
// only once the one sent before has left the target's queue, so that a
// loop held up for many intervals finds one message of the runner waiting,
// not one per interval it missed.
#pragma once

#include <atomic>
#include <memory>

class BMessage;
class BMessenger;

namespace BPrivate {

class RunnerPost {
public:
	RunnerPost();

	// Sends a copy of the message to the target, unless the last copy sent
	// still waits in the target's queue; returns false only when it held
	// the copy back. A target in another team is sent every copy, as its
	// queue is not seen from here.
	bool Send(const BMessenger& target, const BMessage& message);

private:
	// Set while a copy waits in a looper's queue of this team; the queue
	// clears it as the copy is taken.
	std::shared_ptr<std::atomic<bool>> fWaiting;
};

}
