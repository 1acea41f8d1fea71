/*
 * Resolves a target to either a looper in this process or another team, and sends messages there.
 * A messenger with a looper posts straight to its queue; one with only a team goes through the
 * platform's SendToTeam(). Failed construction leaves the team at -1 and the looper NULL, and
 * sending then gives B_BAD_PORT_ID.
 */
#include <Messenger.h>

#include <Application.h>
#include <Message.h>

#include "Backend.h"

BMessenger::BMessenger()
	:
	fTeam(-1),
	fLooper(NULL),
	fHandler(NULL)
{
}


BMessenger::BMessenger(const BHandler* handler, const BLooper* looper,
	status_t* result)
	:
	fTeam(-1),
	fLooper(const_cast<BLooper*>(looper)),
	fHandler(const_cast<BHandler*>(handler))
{
	// A handler given alone stands for the looper it belongs to; with none, the messenger stays
	// invalid.
	if (fLooper == NULL && fHandler != NULL)
		fLooper = fHandler->Looper();
	if (fLooper != NULL)
		fTeam = BPrivate::CurrentTeam();
	if (result != NULL)
		*result = fLooper != NULL ? B_OK : B_BAD_HANDLER;
}


BMessenger::BMessenger(const char* signature, team_id team, status_t* result)
	:
	BMessenger()
{
	if (signature != NULL) {
		team_id found = BPrivate::TeamFor(signature);
		// A signature and a team given together must agree: if the signature is found at team 52
		// but 40 was asked for, nothing is targeted. A negative team leaves the choice to the
		// signature.
		if (team >= 0 && found != team) {
			if (result != NULL)
				*result = B_MISMATCHED_VALUES;
			return;
		}
		team = found;
	}

	status_t status = B_BAD_TEAM_ID;
	if (team >= 0 && team == BPrivate::CurrentTeam() && be_app != NULL) {
		fTeam = team;
		fLooper = be_app;
		fHandler = be_app;
		status = B_OK;
	} else if (team >= 0 && BPrivate::IsRunningApplication(team)) {
		fTeam = team;
		status = B_OK;
	}
	if (result != NULL)
		*result = status;
}


bool
BMessenger::IsValid() const
{
	return fLooper != NULL || (fTeam >= 0
		&& BPrivate::IsRunningApplication(fTeam));
}


team_id
BMessenger::Team() const
{
	return fTeam;
}


status_t
BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
	BMessage message(command);
	return SendMessage(&message, replyTo);
}


status_t
BMessenger::SendMessage(BMessage* message, BHandler* replyTo) const
{
	return SendMessage(message,
		replyTo != NULL ? BMessenger(replyTo) : BMessenger());
}


status_t
BMessenger::SendMessage(BMessage* message, BMessenger replyTo) const
{
	if (message == NULL)
		return B_BAD_VALUE;
	// The return team is set on a copy, so the caller's message keeps its own. An empty replyTo
	// makes it -1, which asks for no reply.
	BMessage copy(*message);
	copy.fReturnTeam = replyTo.fTeam;
	if (fLooper != NULL)
		return fLooper->PostMessage(&copy);
	if (fTeam >= 0)
		return BPrivate::SendToTeam(fTeam, copy);
	return B_BAD_PORT_ID;
}


bool
BMessenger::operator==(const BMessenger& other) const
{
	return fTeam == other.fTeam && fLooper == other.fLooper
		&& fHandler == other.fHandler;
}


bool
BMessenger::operator!=(const BMessenger& other) const
{
	return !(*this == other);
}
