// Whether a tree's control group may be killed whole, on made-up facts,
// and the parsers of what they are read from.
#include <gtest/gtest.h>

#include <functional>

#include "linux/process/GroupJudge.h"

using namespace BPrivate;

namespace {

// A unit's group that holds the three members of a tree, all root's, the
// daemon in a unit of its own.
GroupFacts
UnitOfItsOwn()
{
	GroupFacts facts;
	facts.group = "/system.slice/web.service";
	facts.ownGroup = "/system.slice/varnock.service";
	facts.user = 0;
	facts.entries = {
		{"/sys/fs/cgroup", 0, S_IFDIR | 0755},
		{"/sys/fs/cgroup/system.slice", 0, S_IFDIR | 0755},
		{"/sys/fs/cgroup/system.slice/web.service", 0, S_IFDIR | 0755},
		{"/sys/fs/cgroup/system.slice/web.service/cgroup.procs", 0,
			S_IFREG | 0644},
		{"/sys/fs/cgroup/system.slice/web.service/cgroup.threads", 0,
			S_IFREG | 0644},
	};
	facts.listed = {102, 100, 101};
	facts.members = {100, 101, 102};
	return facts;
}

}


TEST(GroupJudge, KillsWholeOnlyAGroupThatHoldsTheTreeAlone)
{
	struct Case {
		const char* name;
		std::function<void(GroupFacts&)> change;
		GroupVerdict verdict;
	} cases[] = {
		{"a unit of its own", [](GroupFacts&) {}, GroupVerdict::kWhole},
		{"a child made after the last look",
			[](GroupFacts& facts) {
				facts.listed.push_back(103);
				facts.children = {103};
			}, GroupVerdict::kWhole},
		{"a listed process that has ended since",
			[](GroupFacts& facts) {
				facts.listed.push_back(103);
				facts.ended = {103};
			}, GroupVerdict::kWhole},
		{"a member that ended before the listing",
			[](GroupFacts& facts) {
				facts.listed = {100, 101};
				facts.members = {100, 101};
			}, GroupVerdict::kWhole},
		// A string moved in: gcc 12 at -O3 takes the assignment of a
		// literal for a copy that overlaps (-Wrestrict).
		{"the root group",
			[](GroupFacts& facts) { facts.group = std::string("/"); },
			GroupVerdict::kRootGroup},
		{"the daemon's own group",
			[](GroupFacts& facts) { facts.ownGroup = facts.group; },
			GroupVerdict::kOwnGroup},
		{"a group that holds the daemon's",
			[](GroupFacts& facts) { facts.ownGroup = facts.group + "/sub"; },
			GroupVerdict::kOwnGroup},
		{"a group whose name begins as the daemon's does",
			[](GroupFacts& facts) {
				facts.ownGroup = "/system.slice/web.service-helper";
			}, GroupVerdict::kWhole},
		{"a group outside the daemon's namespace",
			[](GroupFacts& facts) { facts.group = "/../web.service"; },
			GroupVerdict::kNoGroup},
		{"the daemon's group unknown",
			[](GroupFacts& facts) { facts.ownGroup = ""; },
			GroupVerdict::kNoGroup},
		{"a folder on the way of another user",
			[](GroupFacts& facts) { facts.entries[1].owner = 1000; },
			GroupVerdict::kUntrusted},
		{"the group of another user",
			[](GroupFacts& facts) { facts.entries[2].owner = 1000; },
			GroupVerdict::kUntrusted},
		{"the group of the daemon's user",
			[](GroupFacts& facts) {
				facts.user = 1000;
				facts.entries[2].owner = 1000;
				facts.entries[3].owner = 1000;
				facts.entries[4].owner = 1000;
			}, GroupVerdict::kWhole},
		{"a folder on the way its group may write",
			[](GroupFacts& facts) { facts.entries[1].mode = S_IFDIR | 0775; },
			GroupVerdict::kUntrusted},
		{"a folder everyone may write, sticky",
			[](GroupFacts& facts) { facts.entries[2].mode = S_IFDIR | 01777; },
			GroupVerdict::kUntrusted},
		{"a cgroup.procs others may write",
			[](GroupFacts& facts) { facts.entries[3].mode = S_IFREG | 0646; },
			GroupVerdict::kUntrusted},
		{"a cgroup.threads its group may write",
			[](GroupFacts& facts) { facts.entries[4].mode = S_IFREG | 0664; },
			GroupVerdict::kUntrusted},
		{"groups of its own",
			[](GroupFacts& facts) { facts.subgroups = true; },
			GroupVerdict::kSubgroups},
		{"a stranger's process listed",
			[](GroupFacts& facts) { facts.listed.push_back(200); },
			GroupVerdict::kStranger},
		{"a process of another pid namespace listed",
			[](GroupFacts& facts) { facts.listed.push_back(0); },
			GroupVerdict::kStranger},
		{"a member missing",
			[](GroupFacts& facts) { facts.listed = {100, 102}; },
			GroupVerdict::kMemberElsewhere},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		GroupFacts facts = UnitOfItsOwn();
		test.change(facts);
		EXPECT_EQ(JudgeGroup(facts), test.verdict);
	}
}


// The place alone, as it is judged before the processes are listed: a
// stranger listed is no fault of it.
TEST(GroupJudge, PlaceIsJudgedWithoutTheProcesses)
{
	GroupFacts facts = UnitOfItsOwn();
	facts.listed.push_back(200);
	EXPECT_EQ(JudgeGroupPlace(facts), GroupVerdict::kWhole);
	facts.entries.back().owner = 1000;
	EXPECT_EQ(JudgeGroupPlace(facts), GroupVerdict::kUntrusted);
}


TEST(GroupJudge, ParsesTheGroupLine)
{
	struct Case {
		const char* text;
		std::optional<std::string> group;
	} cases[] = {
		{"0::/system.slice/web.service\n", "/system.slice/web.service"},
		{"12:pids:/a\n1:name=systemd:/b\n0::/c\n", "/c"},
		{"0::/\n", "/"},
		{"12:pids:/a\n1:name=systemd:/b\n", std::nullopt},
		{"", std::nullopt},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.text);
		EXPECT_EQ(ParseGroupLine(test.text), test.group);
	}
}


TEST(GroupJudge, FindsTheGroupsFolderUnderItsMount)
{
	const char* kHybrid =
		"36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
		"40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw\n"
		"46 36 0:42 / /sys/fs/cgroup/unified rw,relatime shared:9 - cgroup2 "
			"cgroup2 rw\n";
	const char* kContainer =
		"51 40 0:30 /lxc/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
	const char* kSpaced =
		"46 36 0:42 / /run/my\\040groups rw - cgroup2 cgroup2 rw\n";
	struct Case {
		const char* mountinfo;
		const char* group;
		std::optional<std::string> mount;
		std::vector<std::string> names;
	} cases[] = {
		{kHybrid, "/a/b", "/sys/fs/cgroup/unified", {"a", "b"}},
		{kHybrid, "/", "/sys/fs/cgroup/unified", {}},
		{kContainer, "/lxc/c1/web", "/sys/fs/cgroup", {"web"}},
		{kContainer, "/lxc/c2/web", std::nullopt, {}},
		{kContainer, "/lxc/c10", std::nullopt, {}},
		{kSpaced, "/a", "/run/my groups", {"a"}},
		{kHybrid, "/../a", std::nullopt, {}},
		{"40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw\n", "/a",
			std::nullopt, {}},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(std::string(test.mountinfo) + test.group);
		std::optional<GroupFolder> folder
			= FindGroupFolder(test.mountinfo, test.group);
		ASSERT_EQ(folder.has_value(), test.mount.has_value());
		if (folder) {
			EXPECT_EQ(folder->mount, *test.mount);
			EXPECT_EQ(folder->names, test.names);
		}
	}
}


TEST(GroupJudge, ParsesTheListedPids)
{
	EXPECT_EQ(ParseGroupPids("12\n345\n0\n"), (std::vector<pid_t>{12, 345, 0}));
	EXPECT_EQ(ParseGroupPids(""), std::vector<pid_t>());
}
