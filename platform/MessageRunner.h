// Posts copies of a message to a target at a fixed interval.
#pragma once

#include <Messenger.h>
#include <OS.h>

class BMessage;

class BMessageRunner {
public:
	// The first copy arrives one interval after construction; a count of -1
	// repeats without end. Deleting the runner stops it.
	BMessageRunner(BMessenger target, const BMessage* message,
		bigtime_t interval, int32 count = -1);
	virtual ~BMessageRunner();

	status_t InitCheck() const;

private:
	BMessageRunner(const BMessageRunner&) = delete;
	BMessageRunner& operator=(const BMessageRunner&) = delete;

	int32 fToken;
};
