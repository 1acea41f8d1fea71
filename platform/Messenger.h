// An address that messages can be sent to: a handler of this team, or
// the application of another team.
#pragma once

#include <OS.h>

class BHandler;
class BLooper;
class BMessage;
namespace BPrivate {
	class RunnerPost;
}

class BMessenger {
public:
	BMessenger();
	// Targets a handler of this team, in its looper unless one is given.
	BMessenger(const BHandler* handler, const BLooper* looper = NULL,
		status_t* result = NULL);
	// Targets the running application with the signature, or when the
	// signature is NULL the application of the team. The result is B_OK
	// only when that application runs.
	BMessenger(const char* signature, team_id team = -1,
		status_t* result = NULL);

	bool IsValid() const;
	team_id Team() const;

	status_t SendMessage(uint32 command, BHandler* replyTo = NULL) const;
	status_t SendMessage(BMessage* message, BHandler* replyTo = NULL) const;
	status_t SendMessage(BMessage* message, BMessenger replyTo) const;

	bool operator==(const BMessenger& other) const;
	bool operator!=(const BMessenger& other) const;

private:
	friend class BPrivate::RunnerPost;

	team_id fTeam;
	BLooper* fLooper;
	BHandler* fHandler;
};
