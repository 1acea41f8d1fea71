// The states of a process that the roster's tracker follows, and what a
// look at it does to each, by what the table makes of the process then.
#pragma once

namespace BPrivate {

enum TrackedState {
	kPending,      // opened a table program, or what decides cannot be read
	kForked,       // a table program's forked child that ran nothing new
	kMember,       // a member of an application's tree
	kStranger,     // another user's process that a line would take
	kUnreadable,   // root's, whose program this process may not read
	kCrowd,        // a run beyond the two announced of its signature
	kApplication,
	kStateCount
};

// The runs of table programs of one signature announced at a time: the one
// watched and a second, which the watchers are told of.
const int kAnnouncedAtMost = 2;

// What a look finds the process to be.
enum LookFinds {
	kOwnRun,         // a run of its signature's line (application or member)
	kOwnRunCrowded,  // the same, while kAnnouncedAtMost of its signature are
	                 // announced
	kOtherUsers,     // another user's that a line would take
	kSomethingElse,
	kFindsCount
};

// What becomes of it: it stays as it is, it is left to be decided anew,
// or, an application, it quits first.
enum AfterLook { kStays, kLeaves, kQuits };

// A forked child and root's unreadable process are settled before a
// look reaches the table (Tracker::LookAt); a pending one is decided anew
// whatever it runs. A run left unannounced stays so only while two of its
// signature are announced; an application, while it runs its line's program; a
// member, while it runs its tree's, even once the tree's application has
// ended; another user's process, said once, while it is one.
constexpr AfterLook kAfterLook[kStateCount][kFindsCount] = {
	//               own run   crowded   other users  else
	/* pending */    {kLeaves, kLeaves, kLeaves, kLeaves},
	/* forked */     {kLeaves, kLeaves, kLeaves, kLeaves},
	/* member */     {kStays,  kStays,  kLeaves, kLeaves},
	/* stranger */   {kLeaves, kLeaves, kStays,  kLeaves},
	/* unreadable */ {kLeaves, kLeaves, kLeaves, kLeaves},
	/* crowd */      {kLeaves, kStays,  kLeaves, kLeaves},
	/* application */{kStays,  kStays,  kQuits,  kQuits},
};

}
