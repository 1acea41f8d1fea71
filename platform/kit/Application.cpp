/*
 * Keeps the application registered for the object's lifetime and handles its queued messages one
 * at a time on the thread that calls Run.
 */
#include <Application.h>

#include <Message.h>

#include <memory>
#include <stdlib.h>
#include <string.h>

#include "Backend.h"

BApplication* be_app = NULL;


BApplication::BApplication(const char* signature)
	:
	fSignature(strdup(signature != NULL ? signature : ""))
{
	be_app = this;
	BPrivate::RegisterApplication(this, fSignature);
}


BApplication::~BApplication()
{
	// Must come first: messages can arrive until this returns.
	BPrivate::UnregisterApplication(this);
	be_app = NULL;
	free(fSignature);
}


thread_id
BApplication::Run()
{
	while (!IsQuitting()) {
		// Run owns the message, which is freed only after MessageHandled.
		std::unique_ptr<BMessage> message(NextMessage());
		BPrivate::MessageTaken();
		DispatchMessage(message.get(), this);
		BPrivate::MessageHandled();
	}
	return BPrivate::CurrentTeam();
}


void
BApplication::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}


const char*
BApplication::Signature() const
{
	return fSignature;
}
