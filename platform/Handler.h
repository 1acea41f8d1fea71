// An object that receives messages inside a looper.
#pragma once

#include <Archivable.h>

class BLooper;
class BMessage;

class BHandler : public BArchivable {
public:
	BHandler();
	virtual ~BHandler();

	// Default handling of a message nobody understood: a sender that asked
	// for a reply gets B_MESSAGE_NOT_UNDERSTOOD.
	virtual void MessageReceived(BMessage* message);

	BLooper* Looper() const;

private:
	friend class BLooper;

	BLooper* fLooper;
};
