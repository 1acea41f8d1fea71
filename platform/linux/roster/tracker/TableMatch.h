// Which application of the signature table a process is: the one
// definition, used for the notices, the lookups and delivery alike.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "linux/roster/tracker/Candidate.h"
#include "linux/table/SignatureTable.h"

namespace BPrivate {

// What the signature table makes of a process.
enum TableMatch {
	kNotNamed,     // it runs no executable that the table names
	kNotApp,       // it runs one, but no entry takes it
	kForkedChild,  // forked from one that runs it, and has run nothing new
	kNotYetKnown,  // what decides cannot be read yet: its command line
	               // (in the middle of its exec) or its pid file (being
	               // written)
	kOtherUser,    // an entry, in `matched`, takes it, but it runs as a
	               // user that the entry does not name
	kTreeMember,   // the entry in `matched`, a memory=tree line, takes it,
	               // and it descends from that line's application or a
	               // member of its tree: no application of its own
	kTableApp,     // an application, of the entry in `matched`
};

// What a caller that follows processes knows of an ancestor of one that a
// memory=tree line takes: whether it is an application of the signature or
// a member of its tree, or, when it follows none under that pid, nothing,
// and the table decides.
typedef std::function<std::optional<bool>(const Candidate& ancestor,
	const std::string& signature)> KnownTree;

// Matches the process against the table, as seen by a process of user
// `self`: the first entry that takes it and sees its users (root, `self`
// and those the entry names) names it. An entry takes a process that runs
// the very file its executable names (a link to it counts, a copy does
// not) and, when the entry has a pattern, whose command line matches it,
// or, when it has a pid file, whose pid the file holds. Except by a pid
// file, a process must have run that file itself: a child forked from it
// that has not run anything new is none, and its inherited auxiliary
// vector goes to `inherited`, when asked, so that a caller can tell later
// whether it ran something new. A service that puts itself in the
// background ends up as such a child: only its pid file names it. Another
// user's process is none, whatever its command line says: kOtherUser tells
// only that an entry would take it for one of its users. A process that a
// memory=tree line takes is a member of that line's tree when one of its
// ancestors is an application of the line's signature or a member (as
// `known` tells, or else as the table does), however long ago that
// ancestor was seen or started.
TableMatch MatchTable(const Candidate& process, const SignatureTable& table,
	uid_t self, std::optional<SignatureTable::Entry>& matched,
	std::string* inherited = nullptr, const KnownTree& known = nullptr);

// The entry whose application the process is (kTableApp); none when it is
// none: the answer of the lookups and of delivery.
std::optional<SignatureTable::Entry> TableAppOf(const Candidate& process,
	const SignatureTable& table, uid_t self);

// Whether some entry of the table sees the process's users: one that may
// soon be an application, once it runs that entry's program.
bool IsOfUserSeen(const Candidate& process, const SignatureTable& table,
	uid_t self);

// Of two applications of one signature, whether the first (by its start
// time and pid) is the one the roster names for it: the one that started
// first, or of two that started in the same clock tick, the lower pid.
inline bool
NamedBefore(uint64 startTime, pid_t pid, uint64 otherStartTime,
	pid_t otherPid)
{
	return startTime < otherStartTime
		|| (startTime == otherStartTime && pid < otherPid);
}

}
