// The roster: which applications run, and notices of their launches and
// quits.
#pragma once

#include <Messenger.h>
#include <OS.h>

// An application's flags, from its 'APPF' resource: one launch mode and
// any of the others.
enum {
	B_SINGLE_LAUNCH = 0x0,
	B_MULTIPLE_LAUNCH = 0x1,
	B_EXCLUSIVE_LAUNCH = 0x2,
	B_LAUNCH_MASK = 0x3,
	B_BACKGROUND_APP = 0x4,
	B_ARGV_ONLY = 0x8
};

enum {
	B_REQUEST_LAUNCHED = 0x00000001,
	B_REQUEST_QUIT = 0x00000002
};

class BRoster {
public:
	// The team of a running application with the signature, or -1.
	team_id TeamFor(const char* signature) const;

	// Notices carry "be:signature", "be:team" and "be:flags" (the
	// application's flags): B_SOME_APP_LAUNCHED for every application
	// launched afterwards, B_SOME_APP_QUIT for every one that quits, in the
	// order in which it happens.
	status_t StartWatching(BMessenger target,
		uint32 eventMask = B_REQUEST_LAUNCHED | B_REQUEST_QUIT) const;
	status_t StopWatching(BMessenger target) const;
};

extern const BRoster* be_roster;
