// Hundreds of ports of a few processes, made as applications make theirs
// (bench-ports), proven many at once: each is seen as its own process's,
// and forgeries among them are not believed.
#include "Watcher.h"

#include <dirent.h>
#include <map>
#include <set>
#include <unistd.h>

namespace {

const int kHolders = 4;
const int kPortsEach = 80;


class ManyPortsTest : public RosterTest {
protected:
	static std::string Signature(int holder)
	{
		return "application/x-vnd.test-ports-" + std::to_string(holder);
	}

	static std::string PortPath(const BPrivate::PortName& name)
	{
		return BPrivate::PortFolderPath() + "/" + BPrivate::PortFileName(name);
	}

	// The names in the port folder, by the team they name.
	static std::map<pid_t, std::set<std::string>> PortsInFolder()
	{
		std::map<pid_t, std::set<std::string>> names;
		DIR* dir = opendir(BPrivate::PortFolderPath().c_str());
		if (dir == nullptr)
			return names;
		while (dirent* entry = readdir(dir)) {
			BPrivate::PortName name;
			if (BPrivate::ParsePortFileName(entry->d_name, name))
				names[name.team].insert(entry->d_name);
		}
		closedir(dir);
		return names;
	}

	// Starts the holder of kPortsEach ports under the holder's signature;
	// returns once they are all there.
	pid_t StartHolder(int holder)
	{
		pid_t pid = Spawn({BENCH_PORTS_PATH, std::to_string(kPortsEach),
			Signature(holder)});
		EXPECT_TRUE(WaitFor([pid] {
			return PortsInFolder()[pid].size() == kPortsEach;
		})) << "holder " << holder << " did not make its ports";
		return pid;
	}

	// The holder's name of a port that it never made.
	static BPrivate::PortName ForgedName(pid_t holder, const std::string&
		signature)
	{
		std::shared_ptr<BPrivate::Process> process
			= BPrivate::Process::Open(holder);
		EXPECT_NE(process, nullptr);
		return {holder, process != nullptr ? process->StartTime() : 0, 0x1f,
			signature};
	}

	// Plants a socket at the path, bound and held by a process of its own.
	void PlantSocket(const std::string& path)
	{
		Spawn({FORGE_PATH, "socket", path});
		EXPECT_TRUE(WaitFor([&path] {
			return access(path.c_str(), F_OK) == 0;
		}));
	}
};

}


TEST_F(ManyPortsTest, EachIsSeenAsItsOwnersAndNoForgeryIs)
{
	std::vector<pid_t> holders;
	for (int holder = 0; holder < kHolders; holder++)
		holders.push_back(StartHolder(holder));
	std::map<pid_t, std::set<std::string>> real = PortsInFolder();
	ASSERT_EQ(real.size(), static_cast<size_t>(kHolders));

	// Among them, in the same folder: a socket named as a holder's port
	// and held by another process, a hard link to a holder's port under
	// a name of its own, a symbolic link to one, and a plain file.
	PlantSocket(PortPath(ForgedName(holders[0], Signature(0))));
	ASSERT_EQ(link((BPrivate::PortFolderPath() + "/"
		+ *real[holders[1]].begin()).c_str(),
		PortPath(ForgedName(holders[1], Signature(1))).c_str()), 0);
	ASSERT_EQ(symlink((BPrivate::PortFolderPath() + "/"
		+ *real[holders[2]].begin()).c_str(),
		PortPath(ForgedName(holders[2], Signature(2))).c_str()), 0);
	Write("var/run/" + BPrivate::PortFileName(ForgedName(holders[3],
		Signature(3))), "", 0600);

	std::map<pid_t, std::set<std::string>> seen;
	for (const auto& port : BPrivate::PortFile::Find(
			[](const BPrivate::PortName&) { return true; })) {
		const BPrivate::PortName& name = port->Name();
		EXPECT_EQ(port->Owner()->Pid(), name.team);
		EXPECT_EQ(port->Owner()->StartTime(), name.startTime);
		seen[name.team].insert(BPrivate::PortFileName(name));
	}
	EXPECT_EQ(seen, real);
}


TEST_F(ManyPortsTest, EachHolderIsOneApplicationAndAForgeryNone)
{
	// Two holders before the roster looks, two while it watches, and among
	// their ports a socket named as an innocent process's, held by another.
	std::string program = Path("beos/bin/innocent");
	ASSERT_EQ(Run({"mkdir", "-p", Path("beos/bin")}), 0);
	ASSERT_EQ(Run({"cp", "/bin/sleep", program}), 0);
	pid_t innocent = Spawn({program, "600"});
	std::vector<pid_t> holders;
	for (int holder = 0; holder < kHolders / 2; holder++)
		holders.push_back(StartHolder(holder));
	Watcher watcher;
	be_roster->StartWatching(BMessenger(&watcher));
	pid_t netserver = -1;

	Play(watcher, [&] {
		for (int holder = kHolders / 2; holder < kHolders; holder++)
			holders.push_back(StartHolder(holder));
		PlantSocket(PortPath(ForgedName(innocent, kNetserverSignature)));
		// Notices come in the order things happen: once the real one's
		// launch is in, the holders' and the forgery's would have been
		// announced before it.
		netserver = StartNetserver();
		WaitFor([&] { return !watcher.Notices(kNetserverSignature).empty(); });
		for (int holder = 0; holder < kHolders; holder++)
			EXPECT_EQ(be_roster->TeamFor(Signature(holder).c_str()),
				holders[static_cast<size_t>(holder)]) << "holder " << holder;
		EXPECT_EQ(be_roster->TeamFor(kNetserverSignature), netserver);
		status_t status;
		BMessenger toInnocent(nullptr, innocent, &status);
		EXPECT_NE(status, B_OK);
	});

	for (int holder = 0; holder < kHolders; holder++) {
		SCOPED_TRACE("holder " + std::to_string(holder));
		if (holder < kHolders / 2)
			EXPECT_TRUE(watcher.Notices(Signature(holder)).empty());
		else {
			ExpectNotices(watcher.Notices(Signature(holder)),
				{{B_SOME_APP_LAUNCHED, holders[static_cast<size_t>(holder)]}});
		}
	}
	ExpectNotices(watcher.Notices(kNetserverSignature),
		{{B_SOME_APP_LAUNCHED, netserver}});
}
