// A handler with a message queue.
#pragma once

#include <Handler.h>
#include <SupportDefs.h>

class BLooper;

namespace BPrivate {
	class MessageQueue;
	MessageQueue& QueueOf(BLooper& looper);
}

class BLooper : public BHandler {
public:
	BLooper();
	virtual ~BLooper();

	// Both add a copy to the end of the queue; safe from any thread.
	status_t PostMessage(uint32 command);
	status_t PostMessage(BMessage* message);

	// Quit requests go to QuitRequested and Quit, everything else to the
	// handler's MessageReceived.
	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual bool QuitRequested();
	virtual void Quit();

protected:
	// Blocks until a message is queued; the caller owns the result.
	BMessage* NextMessage();
	bool IsQuitting() const;

private:
	friend BPrivate::MessageQueue& BPrivate::QueueOf(BLooper& looper);

	BLooper(const BLooper&) = delete;
	BLooper& operator=(const BLooper&) = delete;

	BPrivate::MessageQueue* fQueue;
	bool fQuitting;
};
