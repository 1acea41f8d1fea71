/*
 * Feeds a looper's queue and acts on what comes out. Posting copies a message in, NextMessage()
 * takes the oldest out, and DispatchMessage() passes it to a handler, except a quit request, which
 * sets the quitting flag if QuitRequested() agrees.
 */
#include <Looper.h>

#include <AppDefs.h>
#include <Message.h>

#include "MessageQueue.h"

BLooper::BLooper()
	:
	fQueue(new BPrivate::MessageQueue),
	fQuitting(false)
{
	fLooper = this;
}


BLooper::~BLooper()
{
	delete fQueue;
}


status_t
BLooper::PostMessage(uint32 command)
{
	BMessage message(command);
	return PostMessage(&message);
}


status_t
BLooper::PostMessage(BMessage* message)
{
	if (message == NULL)
		return B_BAD_VALUE;
	fQueue->Add(std::make_unique<BMessage>(*message));
	return B_OK;
}


void
BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message->what == B_QUIT_REQUESTED) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}


bool
BLooper::QuitRequested()
{
	return true;
}


void
BLooper::Quit()
{
	fQuitting = true;
}


// Blocks while the queue is empty; the caller owns the message returned and must delete it.
BMessage*
BLooper::NextMessage()
{
	return fQueue->Next().release();
}


bool
BLooper::IsQuitting() const
{
	return fQuitting;
}


BPrivate::MessageQueue&
BPrivate::QueueOf(BLooper& looper)
{
	return *looper.fQueue;
}
