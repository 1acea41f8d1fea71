/*
 * Answers a message that no derived class handled with B_MESSAGE_NOT_UNDERSTOOD, provided it
 * carries a return team; -1 means none.
 */
#include <Handler.h>

#include <AppDefs.h>
#include <Archivable.h>
#include <Message.h>

BArchivable::BArchivable()
{
}


BArchivable::~BArchivable()
{
}


BHandler::BHandler()
	:
	fLooper(NULL)
{
}


BHandler::~BHandler()
{
}


void
BHandler::MessageReceived(BMessage* message)
{
	if (message->ReturnTeam() >= 0)
		message->SendReply(B_MESSAGE_NOT_UNDERSTOOD);
}


BLooper*
BHandler::Looper() const
{
	return fLooper;
}
