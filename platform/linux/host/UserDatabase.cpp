/*
 * Looks up users and groups by scanning the passwd and group files afresh on each call, caching
 * nothing. A lookup hands a callback to ForEachUser or ForEachGroup, which run it through
 * ForEachEntry until it returns true or the entries end. The two file paths are the shared state:
 * sPlacesLock is held just while they are copied or replaced, not while a file is read.
 */
#include "linux/host/UserDatabase.h"

#include <algorithm>
#include <errno.h>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

namespace BPrivate {

namespace {

const char* const kUserDatabase = "/etc/passwd";
const char* const kGroupDatabase = "/etc/group";
// The buffer doubles from 4096 bytes and reaches this size after eight doublings; a line that
// still does not fit ends the scan with ERANGE.
const size_t kLongestLine = 1 << 20;

// Never destroyed: the platform thread may still look up while the process
// exits.
std::mutex& sPlacesLock = *new std::mutex;
std::string& sUsers = *new std::string(kUserDatabase);
std::string& sGroups = *new std::string(kGroupDatabase);


std::string
UsersFile()
{
	std::lock_guard<std::mutex> guard(sPlacesLock);
	return sUsers;
}


std::string
GroupsFile()
{
	std::lock_guard<std::mutex> guard(sPlacesLock);
	return sGroups;
}


struct FileCloser {
	void operator()(FILE* file) const { fclose(file); }
};


// Calls `take` with each entry of the file that `next` reads (fgetpwent_r
// or fgetgrent_r) until it returns true; the error when the file cannot be
// read, 0 otherwise.
template<typename Entry, typename Next, typename Take>
int
ForEachEntry(const std::string& path, Next next, Take take)
{
	std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "re"));
	if (file == nullptr)
		return errno;
	std::vector<char> buffer(4096);
	Entry entry;
	Entry* read = nullptr;
	for (;;) {
		int error = next(file.get(), &entry, buffer.data(), buffer.size(),
			&read);
		// The end of the entries is reported as ENOENT and counts as success; a missing file has
		// already returned that same error after fopen.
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
		// The entry's strings point into the buffer, which the next read overwrites, so a callback
		// must copy what it keeps.
		if (take(entry))
			return 0;
	}
}


template<typename Take>
int
ForEachUser(Take take)
{
	return ForEachEntry<passwd>(UsersFile(), fgetpwent_r, take);
}


template<typename Take>
int
ForEachGroup(Take take)
{
	return ForEachEntry<group>(GroupsFile(), fgetgrent_r, take);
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
		problem = "the users in " + UsersFile() + " cannot be read: "
			+ strerror(error);
		return false;
	}
	if (!found)
		problem = "there is no user " + name;
	return found;
}


std::string
UserName(uid_t user)
{
	// Stays as the answer when the scan fails too, since its error is dropped.
	std::string name = std::to_string(user);
	ForEachUser([&](const passwd& entry) {
		if (entry.pw_uid != user)
			return false;
		name = entry.pw_name;
		return true;
	});
	return name;
}



std::string
GroupName(gid_t group)
{
	std::string name = std::to_string(group);
	ForEachGroup([&](const struct group& entry) {
		if (entry.gr_gid != group)
			return false;
		name = entry.gr_name;
		return true;
	});
	return name;
}


bool
OtherGroupMembers(gid_t group, uid_t user, std::vector<std::string>& members,
	std::string& problem)
{
	members.clear();
	// The group file lists names, not uids, so the users must be scanned first to learn which name
	// to leave out.
	std::string own;
	int error = ForEachUser([&](const passwd& entry) {
		if (entry.pw_uid == user)
			own = entry.pw_name;
		if (entry.pw_gid == group && entry.pw_uid != 0
			&& entry.pw_uid != user)
			members.push_back(entry.pw_name);
		return false;
	});
	if (error != 0) {
		problem = "the users in " + UsersFile() + " cannot be read: "
			+ strerror(error);
		return false;
	}
	error = ForEachGroup([&](const struct group& entry) {
		if (entry.gr_gid != group)
			return false;
		for (char** name = entry.gr_mem; *name != nullptr; name++) {
			// With group 50, a user whose primary group is 50 was added by the first scan, so
			// finding the name in the group's list again adds nothing.
			if (*name != own && strcmp(*name, "root") != 0
				&& std::find(members.begin(), members.end(), *name)
					== members.end())
				members.push_back(*name);
		}
		// Goes on after a match, so that further lines with the same gid count too.
		return false;
	});
	if (error != 0) {
		problem = "the groups in " + GroupsFile() + " cannot be read: "
			+ strerror(error);
		return false;
	}
	return true;
}


void
UseUserDatabase(const std::string& users, const std::string& groups)
{
	std::lock_guard<std::mutex> guard(sPlacesLock);
	sUsers = users.empty() ? kUserDatabase : users;
	sGroups = groups.empty() ? kGroupDatabase : groups;
}

}
