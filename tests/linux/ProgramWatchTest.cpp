// The watches on the table's files, against real files: only what can
// change which program or pid file lies at a table path is reported, and a
// busy folder's flood of events is served in one go.
#include "BootVolumeTest.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "linux/loop/Dispatcher.h"
#include "linux/roster/sources/PacedSource.h"
#include "linux/roster/sources/ProgramWatch.h"
#include "linux/support/FileDescriptor.h"
#include "linux/table/SignatureTable.h"


namespace {

class ProgramWatchTest : public BootVolumeTest {
protected:
	void SetUp() override
	{
		BootVolumeTest::SetUp();
		Run({"mkdir", "-p", Path("bin"), Path("run")});
		Write("bin/program", "#!/bin/sh\n", 0755);
	}

	// Watches the table's files; changes are counted from then on.
	void Follow(const std::string& text)
	{
		SetTable(text);
		std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
		if (fWatch == nullptr) {
			fWatch = std::make_unique<BPrivate::ProgramWatch>(fDispatcher,
				[](const BPrivate::ProgramWatch::Event&) {},
				[this](bool lost) {
					fChanges++;
					fLost = fLost || lost;
				});
		}
		fWatch->Follow(fTable);
		fChanges = 0;
	}

	// The changes reported once every event that has happened is read.
	int ChangesNow()
	{
		std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
		fWatch->ReadEvents();
		return fChanges;
	}

	bool WaitForChange()
	{
		return WaitFor([this] {
			std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
			return fChanges > 0;
		});
	}

	// Files made, renamed and removed in the folder, none of them `keep`.
	void Churn(const std::string& folder, int count)
	{
		for (int i = 0; i < count; i++) {
			std::string made = Path(folder + "/made-" + std::to_string(i));
			Write(folder + "/made-" + std::to_string(i), "x");
			ASSERT_EQ(rename(made.c_str(), (made + ".moved").c_str()), 0);
			ASSERT_EQ(unlink((made + ".moved").c_str()), 0);
		}
	}

	void Append(const std::string& inside, int times)
	{
		BPrivate::FileDescriptor log(open(Path(inside).c_str(),
			O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
		ASSERT_TRUE(log.IsValid());
		for (int i = 0; i < times; i++)
			ASSERT_EQ(write(log.Get(), "line\n", 5), 5);
	}

	// The events that this process's inotify watches on the file or
	// folder at `inside` report, as the kernel lists them.
	uint32 WatchedEvents(const std::string& inside)
	{
		struct stat st;
		EXPECT_EQ(stat(Path(inside).c_str(), &st), 0);
		char inode[32];
		snprintf(inode, sizeof(inode), " ino:%lx ", (unsigned long)st.st_ino);
		uint32 events = 0;
		for (const auto& entry
				: std::filesystem::directory_iterator("/proc/self/fdinfo")) {
			std::ifstream info(entry.path());
			std::string line;
			while (std::getline(info, line)) {
				size_t mask = line.find(" mask:");
				if (line.compare(0, 11, "inotify wd:") == 0
					&& line.find(inode) != std::string::npos
					&& mask != std::string::npos)
					events |= static_cast<uint32>(
						std::stoul(line.substr(mask + 6), nullptr, 16));
			}
		}
		return events & IN_ALL_EVENTS;
	}

	BPrivate::Dispatcher fDispatcher;
	// A table is not changed once followed: each is read anew.
	void SetTable(const std::string& text)
	{
		auto table = std::make_shared<BPrivate::SignatureTable>();
		table->Parse(text, "table");
		fTable = table;
	}

	std::shared_ptr<const BPrivate::SignatureTable> fTable;
	std::unique_ptr<BPrivate::ProgramWatch> fWatch;
	int fChanges = 0;
	bool fLost = false;
};

}


TEST_F(ProgramWatchTest, WritesToOtherFilesOfAProgramsFolderAreNoChange)
{
	Write("bin/log", "");
	Follow("application/x-vnd.test " + Path("bin/program") + "\n");

	// Not even read: the folder's watch reports no writes.
	EXPECT_EQ(WatchedEvents("bin") & (IN_MODIFY | IN_CLOSE_WRITE), 0u);
	EXPECT_NE(WatchedEvents("bin") & IN_CREATE, 0u);
	Append("bin/log", 100);
	EXPECT_EQ(ChangesNow(), 0);
	// The program replaced is one.
	Write("bin/program.new", "#!/bin/sh\n", 0755);
	ASSERT_EQ(rename(Path("bin/program.new").c_str(),
		Path("bin/program").c_str()), 0);
	EXPECT_TRUE(WaitForChange());
}



// A program moved out of its folder is no longer the table's: a process
// run from the moved file must not be taken for it.
TEST_F(ProgramWatchTest, ProgramMovedOutOfItsFolderIsAChange)
{
	Follow("application/x-vnd.test " + Path("bin/program") + "\n");
	struct stat moved;
	ASSERT_EQ(stat(Path("bin/program").c_str(), &moved), 0);
	ASSERT_EQ(rename(Path("bin/program").c_str(), Path("program").c_str()),
		0);
	ASSERT_TRUE(WaitForChange());
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	fWatch->Follow(fTable);
	EXPECT_EQ(fWatch->Files().count(BPrivate::IdOf(moved)), 0u);
}


// A table that names other programs is followed anew; one that names the
// same is not looked at again.
TEST_F(ProgramWatchTest, TableOfOtherProgramsIsFollowed)
{
	Write("bin/program2", "#!/bin/sh\n", 0755);
	const std::string first = "application/x-vnd.a " + Path("bin/program")
		+ "\n";
	const struct {
		const char* what;
		std::string table;
		const char* added;  // what is followed besides bin/program
	} cases[] = {
		{"the same", first, nullptr},
		{"another line of it", first + "application/x-vnd.b "
			+ Path("bin/program") + " quit=INT\n", nullptr},
		{"one more", first + "application/x-vnd.b " + Path("bin/program2")
			+ "\n", "bin/program2"},
	};
	for (const auto& each : cases) {
		SCOPED_TRACE(each.what);
		Follow(first);
		SetTable(each.table);
		std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
		EXPECT_EQ(fWatch->Follow(fTable), each.added != nullptr);
		if (each.added != nullptr) {
			struct stat st;
			ASSERT_EQ(stat(Path(each.added).c_str(), &st), 0);
			EXPECT_EQ(fWatch->Files().count(BPrivate::IdOf(st)), 1u);
		}
	}
}


// Events the kernel drops are a change of their own: a program replaced
// while the queue was full is found when the table's files are looked at
// again. The queue is filled with names the table does not hold, while
// the platform thread is kept from reading it.
TEST_F(ProgramWatchTest, ProgramReplacedWhileEventsAreLostIsFound)
{
	std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
	long queued = 0;
	if (!(limit >> queued) || queued <= 0 || queued > 200000)
		GTEST_SKIP() << "the inotify queue holds " << queued << " events";
	Follow("application/x-vnd.test " + Path("bin/program") + "\n");
	{
		std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
		BPrivate::FileDescriptor folder(open(Path("bin").c_str(),
			O_PATH | O_DIRECTORY | O_CLOEXEC));
		ASSERT_TRUE(folder.IsValid());
		for (long i = 0; i <= queued / 2; i++) {
			ASSERT_EQ(mknodat(folder.Get(), "other", S_IFREG | 0644, 0), 0);
			ASSERT_EQ(unlinkat(folder.Get(), "other", 0), 0);
		}
		Write("bin/program.new", "#!/bin/sh\n", 0755);
		ASSERT_EQ(rename(Path("bin/program.new").c_str(),
			Path("bin/program").c_str()), 0);
	}
	ASSERT_TRUE(WaitForChange());
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	EXPECT_TRUE(fLost);
	struct stat replaced;
	ASSERT_EQ(stat(Path("bin/program").c_str(), &replaced), 0);
	fWatch->Follow(fTable);
	EXPECT_EQ(fWatch->Files().count(BPrivate::IdOf(replaced)), 1u);
}

namespace {

void
WriteFile(const std::string& path, const std::string& text)
{
	std::ofstream(path) << text;
}


struct PidFileChange {
	friend void PrintTo(const PidFileChange& change, std::ostream* out)
	{
		*out << change.name;
	}

	const char* name;
	bool there;  // whether the pid file is there before
	std::function<void(const std::string& path)> make;
};


class PidFileChangeTest : public ProgramWatchTest,
	public testing::WithParamInterface<PidFileChange> {
};

}


// Other files made, renamed and removed beside a pid file are no change;
// what happens to the pid file itself is, whether it was there or not.
TEST_P(PidFileChangeTest, IsSeenWhereOtherFilesChurn)
{
	std::string pidFile = Path("run/service.pid");
	if (GetParam().there)
		Write("run/service.pid", "1\n");
	Follow("application/x-vnd.test " + Path("bin/program") + " pidfile="
		+ pidFile + "\n");

	// While the pid file is there, its folder's other files are not even
	// read; while it is missing, they are read together (PacedSource).
	if (GetParam().there) {
		EXPECT_EQ(WatchedEvents("run"), IN_DELETE_SELF | IN_MOVE_SELF);
	}
	Churn("run", 100);
	EXPECT_EQ(ChangesNow(), 0);
	GetParam().make(pidFile);
	EXPECT_TRUE(WaitForChange());
}


INSTANTIATE_TEST_SUITE_P(ProgramWatch, PidFileChangeTest, testing::Values(
	PidFileChange{"WrittenInPlace", true,
		[](const std::string& path) { WriteFile(path, "2\n"); }},
	PidFileChange{"RenamedOver", true,
		[](const std::string& path) {
			WriteFile(path + ".new", "2\n");
			ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
		}},
	PidFileChange{"RenamedAway", true,
		[](const std::string& path) {
			ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0);
		}},
	PidFileChange{"Removed", true,
		[](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }},
	PidFileChange{"MadeWhereMissing", false,
		[](const std::string& path) { WriteFile(path, "2\n"); }},
	PidFileChange{"RenamedInWhereMissing", false,
		[](const std::string& path) {
			WriteFile(path + ".new", "2\n");
			ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
		}}),
	[](const testing::TestParamInfo<PidFileChange>& test) {
		return std::string(test.param.name); });


// Folders that do not exist yet are watched for through the nearest one
// that does: no scan is needed for them, and the executable put there
// later is found and watched.
TEST_F(ProgramWatchTest, FolderMadeLaterIsFound)
{
	std::string program = Path("later/deep/program");
	Follow("application/x-vnd.test " + program + " pidfile="
		+ Path("later/run/service.pid") + "\n");
	{
		std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
		EXPECT_TRUE(fWatch->WatchesFolders());
		EXPECT_TRUE(fWatch->Files().empty());
	}

	Run({"mkdir", "-p", Path("later/deep")});
	EXPECT_TRUE(WaitForChange());
	// Each folder on the way in turn, until the program is there.
	Run({"cp", Path("bin/program"), program});
	struct stat st;
	ASSERT_EQ(stat(program.c_str(), &st), 0);
	EXPECT_TRUE(WaitFor([&] {
		std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
		fWatch->ReadEvents();
		fWatch->Follow(fTable);
		return fWatch->Files().count(BPrivate::IdOf(st)) != 0;
	}));
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	EXPECT_TRUE(fWatch->WatchesFolders());
	EXPECT_TRUE(fWatch->WatchesExecutables());
}


// A pipe served by a paced source; what each call read, in order.
class PacedSourceTest : public testing::Test {
protected:
	void Serve(bigtime_t interval)
	{
		int fds[2];
		ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
		fReader = BPrivate::FileDescriptor(fds[0]);
		fWriter = BPrivate::FileDescriptor(fds[1]);
		fSource = std::make_unique<BPrivate::PacedSource>(fDispatcher,
			fReader.Get(), interval, [this] {
				std::string read;
				char buffer[64];
				ssize_t size;
				while ((size = ::read(fReader.Get(), buffer, sizeof(buffer)))
						> 0)
					read.append(buffer, static_cast<size_t>(size));
				fServed.push_back(read);
			});
		ASSERT_TRUE(fSource->IsValid());
	}

	void Write(const std::string& text)
	{
		ASSERT_EQ(write(fWriter.Get(), text.data(), text.size()),
			static_cast<ssize_t>(text.size()));
	}

	bool WaitForServed(size_t count)
	{
		return BootVolumeTest::WaitFor([&] {
			std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
			return fServed.size() == count;
		});
	}

	BPrivate::Dispatcher fDispatcher;
	BPrivate::FileDescriptor fReader;
	BPrivate::FileDescriptor fWriter;
	std::vector<std::string> fServed;
	// Goes before the descriptors and the dispatcher it uses.
	std::unique_ptr<BPrivate::PacedSource> fSource;
};


// The first event is served at once; those that come while it is handled
// and after are served together, in one call, once the interval is over.
TEST_F(PacedSourceTest, ServesAFloodInOneGo)
{
	Serve(200000);
	Write("a");
	ASSERT_TRUE(WaitForServed(1));
	{
		// Not served while the lock is held: these come within the
		// interval, whenever the test runs.
		std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
		for (const char* text : {"b", "c", "d"})
			Write(text);
	}
	ASSERT_TRUE(WaitForServed(2));
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	EXPECT_EQ(fServed, (std::vector<std::string>{"a", "bcd"}));
}


// The few events of one change (a file made, then renamed over the one
// watched for) are served as they come, however long the interval: only
// what comes after them waits for its end.
TEST_F(PacedSourceTest, ServesTheFirstFewAtOnce)
{
	Serve(3600000000LL);
	const std::vector<std::string> kEvents = {"made", "renamed", "a", "b"};
	for (size_t event = 0; event < kEvents.size(); event++) {
		Write(kEvents[event]);
		ASSERT_TRUE(WaitForServed(event + 1))
			<< "event " << event << " waited for the interval's end";
	}
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	EXPECT_EQ(fServed, kEvents);
}


// Past the few served at once, an event waits for the interval's end. The
// check needs no clock: a second, unpaced pipe on the same dispatcher is
// served twice after the fifth event was written, so any batch of events
// that could have held the fifth is over by then.
TEST_F(PacedSourceTest, FifthEventOfAnIntervalWaitsForItsEnd)
{
	Serve(3600000000LL);
	const std::vector<std::string> kServedAtOnce = {"1", "2", "3", "4"};
	for (size_t event = 0; event < kServedAtOnce.size(); event++) {
		Write(kServedAtOnce[event]);
		ASSERT_TRUE(WaitForServed(event + 1));
	}

	int fds[2];
	ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
	BPrivate::FileDescriptor markReader(fds[0]);
	BPrivate::FileDescriptor markWriter(fds[1]);
	int marks = 0;
	BPrivate::Dispatcher::Source marker = fDispatcher.Add(markReader.Get(),
		[&](uint32) {
			char buffer[8];
			while (read(markReader.Get(), buffer, sizeof(buffer)) > 0)
				marks++;
		});
	ASSERT_TRUE(marker.IsValid());

	Write("5");
	for (int mark = 1; mark <= 2; mark++) {
		ASSERT_EQ(write(markWriter.Get(), "m", 1), 1);
		ASSERT_TRUE(BootVolumeTest::WaitFor([&] {
			std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
			return marks == mark;
		}));
	}
	std::lock_guard<std::recursive_mutex> guard(fDispatcher.Lock());
	EXPECT_EQ(fServed, kServedAtOnce);
}
