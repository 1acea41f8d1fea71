// The signals an application takes as requests.
#include "Watcher.h"

#include <signal.h>
#include <thread>
#include <unistd.h>


class SignalsTest : public BootVolumeTest {
};


TEST_F(SignalsTest, QuitSignalEndsTheLoop)
{
	Watcher watcher;
	// Signalled once the loop runs.
	std::thread signaller([&watcher] {
		watcher.WaitUntilHandled();
		EXPECT_EQ(kill(getpid(), SIGTERM), 0);
	});
	watcher.Run();
	signaller.join();
	EXPECT_TRUE(watcher.Codes().empty());
}
