#include "linux/host/UserDatabase.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

namespace BPrivate {

namespace {

const char* const kUserDatabase = "/etc/passwd";
const size_t kLongestLine = 1 << 20;


struct FileCloser {
	void operator()(FILE* file) const { fclose(file); }
};


// Calls `take` with each entry of the file until it returns true; the
// error when the file cannot be read, 0 otherwise.
template<typename Take>
int
ForEachUser(Take take)
{
	std::unique_ptr<FILE, FileCloser> file(fopen(kUserDatabase, "re"));
	if (file == nullptr)
		return errno;
	std::vector<char> buffer(4096);
	passwd entry;
	passwd* read = nullptr;
	for (;;) {
		int error = fgetpwent_r(file.get(), &entry, buffer.data(),
			buffer.size(), &read);
		if (error == ENOENT)
			return 0;
		// A line longer than the buffer is read again (the stream goes
		// back to its start) with one twice the size, up to a bound.
		if (error == ERANGE && buffer.size() < kLongestLine) {
			buffer.resize(buffer.size() * 2);
			continue;
		}
		if (error != 0 || read == nullptr)
			return error != 0 ? error : EIO;
		if (take(entry))
			return 0;
	}
}

}


bool
FindUser(const std::string& name, uid_t& user, std::string& problem)
{
	bool found = false;
	int error = ForEachUser([&](const passwd& entry) {
		if (name != entry.pw_name)
			return false;
		user = entry.pw_uid;
		found = true;
		return true;
	});
	if (error != 0) {
		problem = std::string("the users in ") + kUserDatabase
			+ " cannot be read: " + strerror(error);
		return false;
	}
	if (!found)
		problem = "there is no user " + name;
	return found;
}


std::string
UserName(uid_t user)
{
	std::string name = std::to_string(user);
	ForEachUser([&](const passwd& entry) {
		if (entry.pw_uid != user)
			return false;
		name = entry.pw_name;
		return true;
	});
	return name;
}

}
