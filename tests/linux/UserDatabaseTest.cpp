// The host's users, by name and by uid, as the table and the roster's
// sayings look them up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/host/UserDatabase.h"

using namespace BPrivate;

TEST(UserDatabase, FindsUsersByNameAndNamesThemByUid)
{
	struct Row {
		const char* name;
		bool found;
		uid_t uid;
	};
	const Row rows[] = {
		{"root", true, 0},
		{"nobody", true, 65534},
		// Only whole names count.
		{"roo", false, 0},
		{"root ", false, 0},
		{"", false, 0},
	};
	for (const Row& row : rows) {
		uid_t uid = 12345;
		std::string problem;
		EXPECT_EQ(FindUser(row.name, uid, problem), row.found) << row.name;
		if (row.found) {
			EXPECT_EQ(uid, row.uid) << row.name;
			EXPECT_EQ(UserName(uid), row.name);
		} else
			EXPECT_EQ(problem, std::string("there is no user ") + row.name);
	}
	// A uid that no user has is said in digits.
	EXPECT_EQ(UserName(4000000000u), "4000000000");
}


namespace {

// What `look` returns where /etc/passwd holds `text`: run in a child with
// a mount namespace of its own, so the host's file is never touched, and
// as nobody where `asNobody`. Empty with a reason where this cannot be.
std::string
WithUserDatabase(const std::string& text, bool asNobody,
	const std::function<std::string()>& look, std::string& cannot)
{
	if (geteuid() != 0) {
		cannot = "a user database of the test's own needs root";
		return "";
	}
	char path[] = "/tmp/varnock-passwd-XXXXXX";
	int file = mkstemp(path);
	if (file < 0 || write(file, text.data(), text.size())
			!= static_cast<ssize_t>(text.size())) {
		cannot = "cannot write " + std::string(path);
		return "";
	}
	close(file);
	int results[2];
	if (pipe2(results, O_CLOEXEC) != 0) {
		unlink(path);
		cannot = "no pipe";
		return "";
	}
	pid_t child = fork();
	if (child == 0) {
		close(results[0]);
		if (unshare(CLONE_NEWNS) != 0
			|| mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
			|| mount(path, "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
			_exit(2);
		if (asNobody && (setresgid(65534, 65534, 65534) != 0
				|| setresuid(65534, 65534, 65534) != 0))
			_exit(1);
		std::string said = look();
		_exit(write(results[1], said.data(), said.size())
			== static_cast<ssize_t>(said.size()) ? 0 : 1);
	}
	close(results[1]);
	std::string said;
	char buffer[256];
	ssize_t size;
	while ((size = read(results[0], buffer, sizeof(buffer))) > 0)
		said.append(buffer, static_cast<size_t>(size));
	close(results[0]);
	int status = 0;
	waitpid(child, &status, 0);
	unlink(path);
	if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
		cannot = "no mount namespace of the test's own";
	else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		cannot = "the child failed";
	return said;
}

}


// Lines longer than a first read takes are read whole; a file that cannot
// be read is said, with the reason.
TEST(UserDatabase, ReadsLongLinesAndSaysWhyItCannotRead)
{
	const std::string longLine = "wide:x:4321:4321:" + std::string(5000, 'g')
		+ ":/home/wide:/bin/sh\n";
	struct Row {
		const char* what;
		std::string text;
		bool asNobody;
		const char* name;
		std::string said;
	};
	const Row rows[] = {
		{"a long line before", "root:x:0:0::/root:/bin/sh\n" + longLine
			+ "after:x:1234:1234::/:/bin/sh\n", false, "after", "found 1234"},
		{"a long line itself", longLine, false, "wide", "found 4321"},
		{"an unreadable file", "root:x:0:0::/root:/bin/sh\n", true, "root",
			"missing: the users in /etc/passwd cannot be read: Permission "
			"denied"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		std::string cannot;
		std::string said = WithUserDatabase(row.text, row.asNobody, [&] {
			uid_t uid;
			std::string problem;
			return FindUser(row.name, uid, problem)
				? "found " + std::to_string(uid) : "missing: " + problem;
		}, cannot);
		if (!cannot.empty())
			GTEST_SKIP() << cannot;
		EXPECT_EQ(said, row.said);
	}
}
