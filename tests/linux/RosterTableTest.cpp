// The processes that the signature table's lines name against real
// processes: by the file that runs, while they run it, by their command
// lines, and as the table changes.
#include "Watcher.h"

#include <fstream>
#include <functional>
#include <ostream>
#include <pwd.h>
#include <set>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/process/ProcessList.h"
#include "linux/roster/adapters/AppLookup.h"
#include "linux/table/SignatureTable.h"


TEST_F(RosterTest, ProgramsNamedByTheTableAreApplications)
{
	const char* signature = "application/x-vnd.test-foreign";
	std::string program = InstallForeignProgram(signature);
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t foreign = -1;

	Play(watcher, [&] {
		foreign = Spawn({program, "30"});
		WaitFor([&] { return !watcher.Notices(signature).empty(); });
		EXPECT_EQ(be_roster->TeamFor(signature), foreign);
		// It has no port: a quit request reaches it as SIGTERM.
		status_t status;
		BMessenger target(signature, -1, &status);
		EXPECT_EQ(status, B_OK);
		EXPECT_EQ(target.SendMessage(B_QUIT_REQUESTED), B_OK);
		WaitFor([&] { return watcher.Notices(signature).size() >= 2; });
	});

	ExpectNotices(watcher.Notices(signature),
		{{B_SOME_APP_LAUNCHED, foreign}, {B_SOME_APP_QUIT, foreign}});
	// An executable without resources: the default flags.
	for (const Received& notice : watcher.Notices(signature))
		EXPECT_EQ(notice.flags, B_MULTIPLE_LAUNCH);
}


TEST_F(RosterTest, TableChangesTakeEffectAtOnce)
{
	const char* signature = "application/x-vnd.test-foreign";
	std::string program = InstallForeignProgram(signature);
	Write("beos/etc/app_signatures", "");
	pid_t foreign = Spawn({program, "30"});
	pid_t later = -1;
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));

	Play(watcher, [&] {
		// Once the lookup answers, it has looked at what runs; once the
		// watcher has handled what came before, anything said of it is in.
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
		watcher.WaitUntilHandled();
		EXPECT_TRUE(watcher.Notices(signature).empty());
		Write("beos/etc/app_signatures",
			std::string(signature) + " " + program + "\n");
		WaitFor([&] { return !watcher.Notices(signature).empty(); });
		// Launched once the table has entries that it had not at first.
		later = Spawn({program, "30"});
		WaitFor([&] { return watcher.Notices(signature).size() >= 2; });
		Write("beos/etc/app_signatures", "");
		WaitFor([&] { return watcher.Notices(signature).size() >= 4; });
	});

	// No longer named, both quit, in whichever order they are met.
	std::vector<Received> notices = watcher.Notices(signature);
	ASSERT_EQ(notices.size(), 4u);
	if (notices[2].team == later)
		std::swap(notices[2], notices[3]);
	ExpectNotices(notices,
		{{B_SOME_APP_LAUNCHED, foreign}, {B_SOME_APP_LAUNCHED, later},
			{B_SOME_APP_QUIT, foreign}, {B_SOME_APP_QUIT, later}});
}


namespace {

struct Launch {
	friend void PrintTo(const Launch& launch, std::ostream* out)
	{
		*out << launch.name;
	}

	const char* name;
	// Readies a way to run the program at `program`, once the roster
	// watches, and gives the path to run.
	std::function<std::string(const std::string& program)> prepare;
	bool announced;
};


class LaunchTest : public RosterTest,
	public testing::WithParamInterface<Launch> {
};

}


// The table names a file, not a path: whatever path runs that file is a
// launch, and a copy is another program.
TEST_P(LaunchTest, IsKnownByTheFileThatRuns)
{
	const Launch& launch = GetParam();
	const char* signature = "application/x-vnd.test-foreign";
	std::string program = InstallForeignProgram(signature);
	testing::internal::CaptureStderr();
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t tried = -1, known = -1;

	Play(watcher, [&] {
		std::string path = launch.prepare(program);
		// Once the lookup answers, what changed in the program's folder has
		// been handled.
		be_roster->TeamFor(signature);
		tried = Spawn({path, "30"});
		// Notices come in the order things happen: once this one's launch
		// is in, the other's would have been announced before it. A spawn
		// returns while the exec still sets up the new program: the second
		// starts once the first's arguments are in place.
		WaitFor([&] {
			std::ifstream arguments("/proc/" + std::to_string(tried)
				+ "/cmdline");
			return arguments.peek() != std::ifstream::traits_type::eof();
		});
		known = Spawn({program, "30"});
		WaitFor([&] {
			for (const Received& notice : watcher.Notices(signature)) {
				if (notice.team == known)
					return true;
			}
			return false;
		});
	});
	std::string errors = testing::internal::GetCapturedStderr();

	if (launch.announced) {
		ExpectNotices(watcher.Notices(signature),
			{{B_SOME_APP_LAUNCHED, tried}, {B_SOME_APP_LAUNCHED, known}});
	} else
		ExpectNotices(watcher.Notices(signature), {{B_SOME_APP_LAUNCHED, known}});
	// Everything could be watched; a second one is named.
	passwd* user = getpwuid(geteuid());
	ASSERT_NE(user, nullptr);
	EXPECT_EQ(errors, launch.announced ? "platform: pid "
		+ std::to_string(known) + " (" + program + " 30), user "
		+ user->pw_name + ", is a second instance of " + signature + " ("
		+ program + "); not watched\n" : "");
}


INSTANTIATE_TEST_SUITE_P(Roster, LaunchTest, testing::Values(
	Launch{"ByItsPath", [](const std::string& program) { return program; },
		true},
	Launch{"ThroughASymbolicLink", [](const std::string& program) {
			std::string link = program + "-symbolic";
			EXPECT_EQ(symlink(program.c_str(), link.c_str()), 0);
			return link;
		}, true},
	Launch{"ThroughAHardLink", [](const std::string& program) {
			std::string hard = program + "-hard";
			EXPECT_EQ(link(program.c_str(), hard.c_str()), 0);
			return hard;
		}, true},
	// The file the table names is another one from then on.
	Launch{"AfterItsFileWasReplaced", [](const std::string& program) {
			EXPECT_EQ(BootVolumeTest::Run({"cp", "/bin/sleep",
				program + ".new"}), 0);
			EXPECT_EQ(rename((program + ".new").c_str(), program.c_str()), 0);
			return program;
		}, true},
	Launch{"OfACopy", [](const std::string& program) {
			EXPECT_EQ(BootVolumeTest::Run({"cp", program, program + "-copy"}),
				0);
			return program + "-copy";
		}, false}),
	[](const testing::TestParamInfo<Launch>& test) {
		return std::string(test.param.name); });


class TableNamesTest : public BootVolumeTest {
};


// A process runs under the last part of the path it was run by, cut as
// the kernel keeps it: the table's names are its executables' by their
// paths as written and as their links lead, whichever path runs them.
TEST_F(TableNamesTest, AreThoseItsProgramsRunUnder)
{
	std::string program = Path("a-server-of-a-long-name");
	std::string link = Path("svc");
	ASSERT_EQ(Run({"cp", "/bin/sleep", program}), 0);
	ASSERT_EQ(symlink(program.c_str(), link.c_str()), 0);
	BPrivate::SignatureTable table;
	table.Parse("application/x-vnd.test-svc " + link + "\n"
		"application/x-vnd.test-none " + Path("missing") + "\n",
		"app_signatures");
	std::set<std::string> names = BPrivate::TableNames(table);
	EXPECT_EQ(names, (std::set<std::string>{"a-server-of-a-l", "missing",
		"svc"}));
	for (const std::string& path : {link, program}) {
		pid_t pid = Spawn({path, "30"});
		ASSERT_GT(pid, 0);
		// Its name is its parent's until its exec is through.
		std::string name;
		EXPECT_TRUE(WaitFor([&] {
			return BPrivate::ProcessNameOf(pid, name)
				&& name == BPrivate::ProcessName(path);
		})) << path << " runs as " << name;
		EXPECT_EQ(names.count(name), 1u) << name;
	}
}


// A process is the application while it runs the table's program: it
// becomes one when it runs the program, though it ran something else when
// it was first seen, and stops being one when it runs something else,
// though it still runs.
TEST_F(RosterTest, ProcessIsTheApplicationWhileItRunsTheProgram)
{
	const char* signature = "application/x-vnd.test-shell";
	std::string shell = InstallForeignProgram(signature, "/bin/sh", "shell");
	std::string before = Path("before"), after = Path("after");
	ASSERT_EQ(mkfifo(before.c_str(), 0600), 0);
	ASSERT_EQ(mkfifo(after.c_str(), 0600), 0);
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t process = -1;

	Play(watcher, [&] {
		process = Spawn({"/bin/sh", "-c", "read line < " + before + "; exec "
			+ shell + " -c 'read line < " + after + "; exec sleep 30'"});
		// Once the lookup answers, the roster has seen it run /bin/sh.
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
		EXPECT_EQ(Run({"sh", "-c", "echo > " + before}), 0);
		WaitFor([&] { return !watcher.Notices(signature).empty(); });
		EXPECT_EQ(be_roster->TeamFor(signature), process);
		EXPECT_EQ(Run({"sh", "-c", "echo > " + after}), 0);
		WaitFor([&] { return watcher.Notices(signature).size() >= 2; });
		EXPECT_EQ(be_roster->TeamFor(signature), -1);
	});

	ExpectNotices(watcher.Notices(signature),
		{{B_SOME_APP_LAUNCHED, process}, {B_SOME_APP_QUIT, process}});
	EXPECT_EQ(kill(process, 0), 0) << "it still runs";
}


// A pattern picks among the runs of one program by their command lines,
// the arguments joined by single spaces; the first entry that takes a
// process names it, for the lookup as for the notices.
TEST_F(RosterTest, PatternPicksRunsByTheirCommandLines)
{
	std::string program = InstallForeignProgram("application/x-vnd.test-any");
	std::string name = program.substr(program.rfind('/') + 1);
	Write("beos/etc/app_signatures",
		"application/x-vnd.test-picked " + program + " match=" + name
			+ " 30 1$\n"
		"application/x-vnd.test-any " + program + "\n");
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t other = -1, picked = -1;

	Play(watcher, [&] {
		other = Spawn({program, "30"});
		picked = Spawn({program, "30", "1"});
		WaitFor([&] {
			return !watcher.Notices("application/x-vnd.test-any").empty()
				&& !watcher.Notices("application/x-vnd.test-picked").empty();
		});
		EXPECT_EQ(be_roster->TeamFor("application/x-vnd.test-picked"), picked);
		EXPECT_EQ(be_roster->TeamFor("application/x-vnd.test-any"), other);
	});

	ExpectNotices(watcher.Notices("application/x-vnd.test-picked"),
		{{B_SOME_APP_LAUNCHED, picked}});
	ExpectNotices(watcher.Notices("application/x-vnd.test-any"),
		{{B_SOME_APP_LAUNCHED, other}});
}


// A pattern sees the first 4096 bytes of a command line as the process
// holds it, as if it ended there: one that ends at the 4096th byte is seen
// whole, one a byte longer without its last.
TEST_F(RosterTest, PatternReadsTheFirst4096BytesOfTheCommandLine)
{
	std::string program = InstallForeignProgram("application/x-vnd.test-any");
	Write("beos/etc/app_signatures",
		"application/x-vnd.test-whole " + program + " match=0 1$\n"
		"application/x-vnd.test-cut " + program + " match=0 $\n");
	// "PROGRAM 30 00...0 1", 4096 bytes joined; sleep adds its arguments.
	std::string zeros(4096 - program.size() - strlen(" 30 ") - strlen(" 1"),
		'0');
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t whole = -1, cut = -1;

	Play(watcher, [&] {
		whole = Spawn({program, "30", zeros, "1"});
		cut = Spawn({program, "30", zeros + "0", "1"});
		WaitFor([&] {
			return !watcher.Notices("application/x-vnd.test-whole").empty()
				&& !watcher.Notices("application/x-vnd.test-cut").empty();
		});
	});

	ExpectNotices(watcher.Notices("application/x-vnd.test-whole"),
		{{B_SOME_APP_LAUNCHED, whole}});
	ExpectNotices(watcher.Notices("application/x-vnd.test-cut"),
		{{B_SOME_APP_LAUNCHED, cut}});
}
