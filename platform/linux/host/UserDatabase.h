// The host's users and groups, as its user database files /etc/passwd and
// /etc/group list them. The daemon reads the files itself rather than through the C library's name
// services: a lookup then never waits on a directory server, never loads
// modules into the daemon, and works alike in a static build.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace BPrivate {

// The uid of the user of that name; false when the file lists none, with
// the problem in `problem` ("there is no user NAME", or why the file could
// not be read).
bool FindUser(const std::string& name, uid_t& user, std::string& problem);
// The name of the user of that uid, or the uid in digits when it has none.
std::string UserName(uid_t user);
// The name of the group of that gid, or the gid in digits when it has none.
std::string GroupName(gid_t group);
// The users in the group besides root and `user`: those whose primary
// group it is, then those the group file lists, each once; false when the
// files cannot be read, with the problem in `problem`.
bool OtherGroupMembers(gid_t group, uid_t user,
	std::vector<std::string>& members, std::string& problem);

// The files read in place of /etc/passwd and /etc/group, for tests; empty
// strings go back to those.
void UseUserDatabase(const std::string& users, const std::string& groups);

}
