#include "linux/process/GroupJudge.h"

#include <algorithm>
#include <charconv>
#include <sys/stat.h>
#include <unordered_set>

namespace BPrivate {

namespace {

// The names of an absolute path; none when it is not one or holds "." or
// "..".
std::optional<std::vector<std::string>>
Names(std::string_view path)
{
	if (path.empty() || path[0] != '/')
		return std::nullopt;
	std::vector<std::string> names;
	size_t start = 1;
	while (start < path.size()) {
		size_t end = path.find('/', start);
		if (end == std::string_view::npos)
			end = path.size();
		std::string_view name = path.substr(start, end - start);
		if (name == "." || name == "..")
			return std::nullopt;
		if (!name.empty())
			names.emplace_back(name);
		start = end + 1;
	}
	return names;
}


// A mountinfo field, its spaces and other odd bytes written as \ and three
// octal digits.
std::string
Unescape(std::string_view field)
{
	std::string text;
	for (size_t at = 0; at < field.size(); at++) {
		if (field[at] == '\\' && at + 3 < field.size()
			&& std::all_of(field.begin() + at + 1, field.begin() + at + 4,
				[](char digit) { return digit >= '0' && digit <= '7'; })) {
			text += static_cast<char>((field[at + 1] - '0') * 64
				+ (field[at + 2] - '0') * 8 + (field[at + 3] - '0'));
			at += 3;
		} else
			text += field[at];
	}
	return text;
}


std::vector<std::string_view>
Fields(std::string_view line)
{
	std::vector<std::string_view> fields;
	size_t start = 0;
	while (start < line.size()) {
		size_t end = line.find(' ', start);
		if (end == std::string_view::npos)
			end = line.size();
		if (end > start)
			fields.push_back(line.substr(start, end - start));
		start = end + 1;
	}
	return fields;
}

}


// In a cgroup file system, unlike in proc or sysfs, a file's owner and mode
// are what the kernel goes by: only who may write a group's cgroup.procs
// (cgroup.threads, for a thread) may move a process into it or start one
// there, and only who may write its folder may make groups in it. So the
// group is believed when, along the whole path from the mount down,
// everything is root's or the daemon's user's and no one else may write
// it (no sticky exception: the bit means nothing there).
GroupVerdict
JudgeGroupPlace(const GroupFacts& facts)
{
	std::optional<std::vector<std::string>> names = Names(facts.group);
	std::optional<std::vector<std::string>> own = Names(facts.ownGroup);
	if (!names || !own)
		return GroupVerdict::kNoGroup;
	if (names->empty())
		return GroupVerdict::kRootGroup;
	// Its own group, or one that holds it: the daemon would be killed too.
	if (names->size() <= own->size()
		&& std::equal(names->begin(), names->end(), own->begin()))
		return GroupVerdict::kOwnGroup;
	for (const GroupEntry& entry : facts.entries) {
		if ((entry.owner != 0 && entry.owner != facts.user)
			|| (entry.mode & (S_IWGRP | S_IWOTH)) != 0)
			return GroupVerdict::kUntrusted;
	}
	if (facts.subgroups)
		return GroupVerdict::kSubgroups;
	return GroupVerdict::kWhole;
}


GroupVerdict
JudgeGroup(const GroupFacts& facts)
{
	GroupVerdict verdict = JudgeGroupPlace(facts);
	if (verdict != GroupVerdict::kWhole)
		return verdict;
	std::unordered_set<pid_t> tree(facts.members.begin(), facts.members.end());
	tree.insert(facts.children.begin(), facts.children.end());
	tree.insert(facts.ended.begin(), facts.ended.end());
	std::unordered_set<pid_t> listed;
	for (pid_t pid : facts.listed) {
		// 0 stands for a process in another pid namespace.
		if (pid <= 0 || tree.count(pid) == 0)
			return GroupVerdict::kStranger;
		listed.insert(pid);
	}
	for (pid_t pid : facts.members) {
		if (listed.count(pid) == 0)
			return GroupVerdict::kMemberElsewhere;
	}
	return GroupVerdict::kWhole;
}


std::optional<std::string>
ParseGroupLine(std::string_view text)
{
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string_view::npos)
			end = text.size();
		std::string_view line = text.substr(start, end - start);
		if (line.rfind("0::", 0) == 0)
			return std::string(line.substr(3));
		start = end + 1;
	}
	return std::nullopt;
}


std::optional<GroupFolder>
FindGroupFolder(std::string_view mountinfo, const std::string& group)
{
	std::optional<std::vector<std::string>> names = Names(group);
	if (!names)
		return std::nullopt;
	size_t start = 0;
	while (start < mountinfo.size()) {
		size_t end = mountinfo.find('\n', start);
		if (end == std::string_view::npos)
			end = mountinfo.size();
		std::vector<std::string_view> fields
			= Fields(mountinfo.substr(start, end - start));
		start = end + 1;
		// ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE
		auto separator = std::find(fields.begin(), fields.end(), "-");
		if (fields.size() < 6 || separator - fields.begin() < 6
			|| separator + 1 == fields.end() || separator[1] != "cgroup2")
			continue;
		std::optional<std::vector<std::string>> root
			= Names(Unescape(fields[3]));
		if (!root || root->size() > names->size()
			|| !std::equal(root->begin(), root->end(), names->begin()))
			continue;
		GroupFolder folder;
		folder.mount = Unescape(fields[4]);
		folder.names.assign(names->begin()
			+ static_cast<std::ptrdiff_t>(root->size()), names->end());
		return folder;
	}
	return std::nullopt;
}


std::vector<pid_t>
ParseGroupPids(std::string_view text)
{
	std::vector<pid_t> pids;
	const char* at = text.data();
	const char* end = at + text.size();
	while (at < end) {
		pid_t pid;
		auto [last, error] = std::from_chars(at, end, pid);
		if (error != std::errc() || last == at) {
			at++;
			continue;
		}
		pids.push_back(pid);
		at = last;
	}
	return pids;
}

}
