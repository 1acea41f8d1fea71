// A story against the roster with real processes: the test is an
// application that watches while a second thread plays the story.
#pragma once

#include "BootVolumeTest.h"

#include <AppDefs.h>
#include <Application.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <Roster.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "linux/ports/PortFile.h"
#include "linux/ports/PortFolder.h"
#include "linux/process/Process.h"


inline const char* const kWatcherSignature = "application/x-vnd.test-watcher";
inline const char* const kNetserverSignature = "application/x-vnd.Be-NETS";
inline const uint32 kGiveUp = 'gvup';
inline const uint32 kMark = 'mark';

struct Received {
	uint32 what;
	std::string signature;
	team_id team;
	int32 flags;
};


// Records what reaches it; gives up after 20 seconds.
class Watcher : public BApplication {
public:
	Watcher()
		:
		BApplication(kWatcherSignature)
	{
		BMessage giveUp(kGiveUp);
		fGiveUp = new BMessageRunner(BMessenger(this), &giveUp, 20000000, 1);
	}

	~Watcher()
	{
		delete fGiveUp;
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kGiveUp) {
			ADD_FAILURE() << "the story did not end in time";
			Quit();
			return;
		}
		if (message->what == kMark) {
			std::lock_guard<std::mutex> guard(fLock);
			fMarksHandled++;
			return;
		}
		const char* signature = nullptr;
		int32 team = -1;
		int32 flags = -1;
		message->FindString("be:signature", &signature);
		message->FindInt32("be:team", &team);
		message->FindInt32("be:flags", &flags);
		std::lock_guard<std::mutex> guard(fLock);
		fReceived.push_back(Received{message->what,
			signature != nullptr ? signature : "", team, flags});
	}

	std::vector<Received> Notices(const std::string& signature)
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::vector<Received> notices;
		for (const Received& received : fReceived) {
			if ((received.what == B_SOME_APP_LAUNCHED
					|| received.what == B_SOME_APP_QUIT)
				&& received.signature == signature)
				notices.push_back(received);
		}
		return notices;
	}

	std::vector<uint32> Codes()
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::vector<uint32> codes;
		for (const Received& received : fReceived)
			codes.push_back(received.what);
		return codes;
	}

	// Returns once the loop runs and has handled every message posted to
	// it before the call: a mark posted now comes after them. Marks are
	// not recorded.
	void WaitUntilHandled()
	{
		int32 posted;
		{
			std::lock_guard<std::mutex> guard(fLock);
			posted = ++fMarksPosted;
		}
		EXPECT_EQ(BMessenger(this).SendMessage(kMark), B_OK);
		EXPECT_TRUE(BootVolumeTest::WaitFor([this, posted] {
			std::lock_guard<std::mutex> guard(fLock);
			return fMarksHandled >= posted;
		})) << "the loop did not handle its messages";
	}

private:
	BMessageRunner* fGiveUp;
	std::mutex fLock;
	std::vector<Received> fReceived;
	int32 fMarksPosted = 0;
	int32 fMarksHandled = 0;
};


class RosterTest : public BootVolumeTest {
protected:
	// Runs the watcher's loop while the story plays on another thread; the
	// story's end quits the loop.
	void Play(Watcher& watcher, const std::function<void()>& story)
	{
		std::thread player([&] {
			story();
			BMessenger(kWatcherSignature).SendMessage(B_QUIT_REQUESTED);
		});
		watcher.Run();
		player.join();
	}

	// The path of the team's port; empty when it has none.
	static std::string PortOf(pid_t pid)
	{
		auto ports = BPrivate::PortFile::Find([pid](const BPrivate::PortName&
			name) { return name.team == pid; });
		return ports.empty() ? std::string() : BPrivate::PortFolderPath() + "/"
			+ BPrivate::PortFileName(ports.front()->Name());
	}

	static bool IsRegistered(pid_t pid)
	{
		return !PortOf(pid).empty();
	}

	pid_t StartNetserver()
	{
		pid_t pid = Spawn({NET_SERVER_PATH, "--grow", "0"});
		EXPECT_TRUE(WaitFor([&] { return IsRegistered(pid); }));
		return pid;
	}

	// A copy of a program not built on this platform (sleep unless told),
	// named in the signature table. Its name holds this process's pid: a
	// run of the tests as another user tells root's processes by their
	// names alone, and takes no copy of another run's for one of its own.
	std::string InstallForeignProgram(const char* signature,
		const char* original = "/bin/sleep", const char* name = "foreign")
	{
		std::string path = Path(std::string("beos/bin/") + name + "-"
			+ std::to_string(getpid()));
		Run({"mkdir", "-p", Path("beos/bin")});
		Run({"cp", original, path});
		Write("beos/etc/app_signatures", "# programs of other platforms\n"
			+ std::string(signature) + " " + path + "\n");
		return path;
	}

	// How many pidfds this process holds.
	static size_t PidDescriptors()
	{
		size_t count = 0;
		for (const auto& entry : std::filesystem::directory_iterator(
				"/proc/self/fd")) {
			std::error_code error;
			if (std::filesystem::read_symlink(entry.path(), error)
					== "anon_inode:[pidfd]")
				count++;
		}
		return count;
	}

	static void ExpectNotices(const std::vector<Received>& notices,
		const std::vector<std::pair<uint32, pid_t>>& expected)
	{
		ASSERT_EQ(notices.size(), expected.size());
		for (size_t i = 0; i < expected.size(); i++) {
			EXPECT_EQ(notices[i].what, expected[i].first) << "notice " << i;
			EXPECT_EQ(notices[i].team, expected[i].second) << "notice " << i;
		}
	}
};
