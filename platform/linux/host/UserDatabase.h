// The host's users, as its user database file /etc/passwd lists them. The
// daemon reads the file itself rather than through the C library's name
// services: a lookup then never waits on a directory server, never loads
// modules into the daemon, and works alike in a static build.
#ifndef _LINUX_USER_DATABASE_H
#define _LINUX_USER_DATABASE_H

#include <string>
#include <sys/types.h>

namespace BPrivate {

// The uid of the user of that name; false when the file lists none, with
// the problem in `problem` ("there is no user NAME", or why the file could
// not be read).
bool FindUser(const std::string& name, uid_t& user, std::string& problem);
// The name of the user of that uid, or the uid in digits when it has none.
std::string UserName(uid_t user);

}

#endif
