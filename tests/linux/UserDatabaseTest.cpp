// The host's users, by name and by uid, as the table and the roster's
// sayings look them up.
#include <gtest/gtest.h>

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
