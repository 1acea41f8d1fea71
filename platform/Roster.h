// The roster: which applications run, and notices of their launches and
// quits.
#ifndef _ROSTER_H
#define _ROSTER_H

#include <Messenger.h>
#include <OS.h>

enum {
	B_REQUEST_LAUNCHED = 0x00000001,
	B_REQUEST_QUIT = 0x00000002
};

class BRoster {
public:
	// The team of a running application with the signature, or -1.
	team_id TeamFor(const char* signature) const;

	// Notices carry "be:signature" and "be:team": B_SOME_APP_LAUNCHED for
	// every application launched afterwards, B_SOME_APP_QUIT for every one
	// that quits, in the order in which it happens.
	status_t StartWatching(BMessenger target,
		uint32 eventMask = B_REQUEST_LAUNCHED | B_REQUEST_QUIT) const;
	status_t StopWatching(BMessenger target) const;
};

extern const BRoster* be_roster;

#endif
