// The Kernel Kit calls and the C library services against real processes.
#include "BootVolumeTest.h"

#include <OS.h>

#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pthread.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "DescriptorsTaken.h"
#include "linux/process/AnswerLife.h"
#include "linux/process/MemoryMap.h"
#include "linux/process/ProcIoctl.h"
#include "linux/process/Process.h"
#include "TeamLine.h"
#include "linux/roster/adapters/TeamTable.h"
#include "linux/support/FileDescriptor.h"

using namespace BPrivate;

namespace {

// Whether /proc shows the process (its main thread) as a zombie; read by
// pid, since a zombie is no process to open any more.
bool
ReadsAsZombie(pid_t pid)
{
	std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
	std::string text((std::istreambuf_iterator<char>(file)),
		std::istreambuf_iterator<char>());
	StatLine stat;
	return ParseStat(text, stat) && stat.state == 'Z';
}


uint64
ResidentFromStatus(pid_t pid)
{
	std::string status;
	auto process = Process::Open(pid);
	if (process == nullptr || !process->ReadFile("status", status))
		return 0;
	size_t at = status.find("VmRSS:");
	return at == std::string::npos ? 0
		: strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
}


uint64
SumOfAreas(team_id team, int32* count = nullptr)
{
	uint64 total = 0;
	int32 cookie = 0;
	area_info info;
	while (get_next_area_info(team, &cookie, &info) == B_OK)
		total += info.ram_size;
	if (count != nullptr)
		*count = cookie;
	return total;
}


// A child holding 48 MB of written memory until it is killed; returns once
// the memory is written.
pid_t
ForkHolder()
{
	int ready[2];
	if (pipe(ready) != 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		size_t size = 48 << 20;
		volatile char* memory = static_cast<volatile char*>(malloc(size));
		for (size_t i = 0; i < size; i += 4096)
			memory[i] = 1;
		char done = 1;
		ssize_t ignored = write(ready[1], &done, 1);
		(void)ignored;
		for (;;)
			pause();
	}
	char done;
	ssize_t ignored = read(ready[0], &done, 1);
	(void)ignored;
	close(ready[0]);
	close(ready[1]);
	return pid;
}

}


TEST(Kernel, AreasAddUpToWhatTheKernelReports)
{
	pid_t child = ForkHolder();
	ASSERT_GT(child, 0);

	int32 areas = 0;
	uint64 total = SumOfAreas(child, &areas);
	uint64 reported = ResidentFromStatus(child);
	team_info info;
	ASSERT_EQ(get_team_info(child, &info), B_OK);
	kill(child, SIGKILL);
	BootVolumeTest::Reap(child);

	EXPECT_GT(total, uint64(48) << 20);
	EXPECT_EQ(info.area_count, areas);
	// The kernel's per-process counter lags its per-mapping accounting by
	// a few cached pages per thread.
	EXPECT_NEAR(static_cast<double>(total), static_cast<double>(reported),
		1024.0 * 1024);
}


TEST(Kernel, TeamInfoDescribesTheProcess)
{
	team_info info;
	ASSERT_EQ(get_team_info(getpid(), &info), B_OK);
	EXPECT_EQ(info.team, getpid());
	EXPECT_GE(info.thread_count, 1);
	EXPECT_GE(info.image_count, 2);  // the test program and the C library
	EXPECT_GT(info.area_count, info.image_count);
	EXPECT_GE(info.argc, 1);
	EXPECT_NE(strstr(info.args, "platform_tests"), nullptr) << info.args;
	EXPECT_EQ(info.uid, getuid());
	EXPECT_EQ(info.gid, getgid());

	area_info area;
	int32 cookie = 0;
	ASSERT_EQ(get_next_area_info(getpid(), &cookie, &area), B_OK);
	EXPECT_EQ(area.team, getpid());
	EXPECT_GT(area.size, 0u);
	EXPECT_NE(area.address, nullptr);
	EXPECT_LT(strlen(area.name), sizeof(area.name));
}


// The threads and the user of another process, as its kernel tells them:
// three threads of the system's Python besides its main one, as user
// nobody when the test may switch to it.
TEST(Kernel, TeamInfoCountsThreadsAndNamesTheUser)
{
	bool root = geteuid() == 0;
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	pid_t child = fork();
	if (child == 0) {
		dup2(ready[1], STDOUT_FILENO);
		const char* script = "import threading, time\n"
			"for _ in range(3):\n"
			"    threading.Thread(target=time.sleep, args=(60,),"
			" daemon=True).start()\n"
			"print('ready', flush=True)\n"
			"time.sleep(60)\n";
		if (root) {
			execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534",
				"--clear-groups", "/usr/bin/python3", "-c", script,
				(char*)nullptr);
		} else
			execl("/usr/bin/python3", "python3", "-c", script, (char*)nullptr);
		_exit(127);
	}
	ASSERT_GT(child, 0);
	close(ready[1]);
	char word[6] = {};
	bool started = read(ready[0], word, 5) == 5;
	close(ready[0]);

	team_info info = {};
	status_t result = get_team_info(child, &info);
	kill(child, SIGKILL);
	BootVolumeTest::Reap(child);
	ASSERT_TRUE(started) << "python3 did not start";
	ASSERT_EQ(result, B_OK);
	EXPECT_EQ(info.thread_count, 4);
	EXPECT_EQ(info.uid, root ? 65534u : getuid());
	EXPECT_EQ(info.gid, root ? 65534u : getgid());
}


// A process whose main thread has ended alone reads as a zombie in /proc
// while its other threads run on, holding its files: it still runs.
TEST(Kernel, ProcessWhoseMainThreadEndedStillRuns)
{
	pid_t child = fork();
	if (child == 0) {
		pthread_t thread;
		if (pthread_create(&thread, nullptr, [](void*) -> void* {
				pause();
				return nullptr;
			}, nullptr) != 0)
			_exit(1);
		// The thread's own exit, not the process's (nor pthread_exit's
		// unwinding through the test's frames).
		syscall(SYS_exit, 0);
	}
	ASSERT_GT(child, 0);
	ASSERT_TRUE(BootVolumeTest::WaitFor([&] { return ReadsAsZombie(child); }));

	std::shared_ptr<Process> process = Process::Open(child);
	ASSERT_NE(process, nullptr);
	EXPECT_FALSE(process->HasEnded());
	kill(child, SIGKILL);
	EXPECT_TRUE(BootVolumeTest::WaitFor([&] { return process->HasEnded(); }));
	EXPECT_EQ(Process::Open(child), nullptr);
	BootVolumeTest::Reap(child);
}


TEST(Kernel, ZombieCountsAsEnded)
{
	pid_t child = fork();
	if (child == 0)
		_exit(0);
	ASSERT_GT(child, 0);
	ASSERT_TRUE(BootVolumeTest::WaitFor([&] { return ReadsAsZombie(child); }));

	team_info info;
	EXPECT_NE(get_team_info(child, &info), B_OK);
	int32 cookie = 0;
	area_info area;
	EXPECT_NE(get_next_area_info(child, &cookie, &area), B_OK);
	BootVolumeTest::Reap(child);
	EXPECT_NE(get_team_info(child, &info), B_OK);
}


TEST(Kernel, WalkOfATeamThatEndsKeepsItsSnapshot)
{
	pid_t child = ForkHolder();
	ASSERT_GT(child, 0);
	int32 cookie = 0;
	area_info area;
	ASSERT_EQ(get_next_area_info(child, &cookie, &area), B_OK);
	kill(child, SIGKILL);
	BootVolumeTest::Reap(child);

	// The walk goes on through what was read when it started, then ends.
	int32 steps = 0;
	while (get_next_area_info(child, &cookie, &area) == B_OK)
		steps++;
	EXPECT_GT(steps, 0);
	cookie = 0;
	EXPECT_NE(get_next_area_info(child, &cookie, &area), B_OK);
}


namespace {

// A child bound as a team, as the roster binds the applications it hands
// out, of its own memory or of its tree's; it maps five areas more each
// time it is told to.
class GrowingTeamTest : public testing::TestWithParam<MemoryScope> {
protected:
	static const int32 kGrowth = 5;

	void SetUp() override
	{
		int requests[2], replies[2];
		ASSERT_EQ(pipe(requests), 0);
		ASSERT_EQ(pipe(replies), 0);
		fChild = fork();
		if (fChild == 0) {
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			char request;
			while (read(requests[0], &request, 1) == 1) {
				// Shared anonymous mappings are never merged: one area
				// each.
				for (int32 i = 0; i < kGrowth; i++) {
					if (mmap(nullptr, 4096, PROT_READ,
							MAP_SHARED | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
						_exit(1);
				}
				if (write(replies[1], &request, 1) != 1)
					_exit(1);
			}
			_exit(0);
		}
		ASSERT_GT(fChild, 0);
		close(requests[0]);
		close(replies[1]);
		fRequests = requests[1];
		fReplies = replies[0];
		std::shared_ptr<Process> process = Process::Open(fChild);
		ASSERT_NE(process, nullptr);
		ASSERT_EQ(TeamTable::Bind(process, LineWith(GetParam())), fChild);
	}

	void TearDown() override
	{
		close(fRequests);
		close(fReplies);
		if (fChild > 0) {
			kill(fChild, SIGKILL);
			BootVolumeTest::Reap(fChild);
		}
	}

	void Grow()
	{
		char request = 1;
		ASSERT_EQ(write(fRequests, &request, 1), 1);
		ASSERT_EQ(read(fReplies, &request, 1), 1);
	}

	int32 AreaCount()
	{
		team_info info = {};
		EXPECT_EQ(get_team_info(fChild, &info), B_OK);
		return info.area_count;
	}

	// A sample as the daemon takes it: the counts, then the walk.
	void Sample(int32* counted, int32* walked)
	{
		*counted = AreaCount();
		SumOfAreas(fChild, walked);
	}

	pid_t fChild = -1;
	int fRequests = -1;
	int fReplies = -1;
};

}


// However soon after the one before, a sample counts what the team holds
// then, and walks it.
TEST_P(GrowingTeamTest, SampleCountsWhatChangedSinceTheSampleBefore)
{
	int32 counted, walked;
	Sample(&counted, &walked);
	EXPECT_EQ(counted, walked);
	Grow();

	int32 countedAfter, walkedAfter;
	Sample(&countedAfter, &walkedAfter);
	EXPECT_EQ(countedAfter, counted + kGrowth);
	EXPECT_EQ(walkedAfter, walked + kGrowth);
}


// A team asked about without pause is read again, once the answer kept
// has outlived its longest life.
TEST_P(GrowingTeamTest, ChecksWithoutPauseSeeTheTeamChange)
{
	int32 counted = AreaCount();
	Grow();
	EXPECT_TRUE(BootVolumeTest::WaitFor([&] {
		return AreaCount() == counted + kGrowth;
	}, 3 * kAnswerFreshForAtMost));
}


TEST_P(GrowingTeamTest, CheckAfterTheTeamEndedSaysSo)
{
	team_info info;
	ASSERT_EQ(get_team_info(fChild, &info), B_OK);
	kill(fChild, SIGKILL);
	BootVolumeTest::Reap(fChild);
	EXPECT_EQ(get_team_info(fChild, &info), B_BAD_TEAM_ID);
	fChild = -1;
}

INSTANTIATE_TEST_SUITE_P(Kernel, GrowingTeamTest,
	testing::Values(MemoryScope::kProcess, MemoryScope::kTree),
	[](const testing::TestParamInfo<MemoryScope>& test) {
		return std::string(test.param == MemoryScope::kTree ? "Tree"
			: "Process");
	});


namespace {

// A hold-memory helper (tests/helpers) of one kind, stopped while it is
// looked at; killed at the end.
class HeldMemory {
public:
	HeldMemory(const char* kind, int count)
	{
		std::string argument = std::to_string(count);
		fPid = fork();
		if (fPid == 0) {
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			execl(HOLD_MEMORY_PATH, "hold-memory", kind, argument.c_str(),
				nullptr);
			_exit(127);
		}
		int status;
		if (fPid > 0 && waitpid(fPid, &status, WUNTRACED) == fPid)
			fStatus = status;
	}
	~HeldMemory()
	{
		if (fPid > 0 && WIFSTOPPED(fStatus)) {
			kill(fPid, SIGKILL);
			BootVolumeTest::Reap(fPid);
		}
	}

	pid_t Pid() const { return fPid; }
	bool Stopped() const { return WIFSTOPPED(fStatus); }
	bool CannotBeHad() const
		{ return WIFEXITED(fStatus) && WEXITSTATUS(fStatus) == 77; }

private:
	pid_t fPid = -1;
	int fStatus = 0;
};


struct Counted {
	uint64 start;
	uint64 end;
	uint64 resident;
	std::string name;
};


// Each mapping's Rss as smaps says, and the name of its area, read here
// without the platform's parser.
std::vector<Counted>
RssFromSmaps(pid_t pid, uint64* anonHuge = nullptr)
{
	std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
	std::vector<Counted> areas;
	for (std::string line; std::getline(smaps, line);) {
		unsigned long long start, end, kilobytes;
		int pathAt = 0;
		if (sscanf(line.c_str(), "%llx-%llx %*4s %*x %*x:%*x %*u %n", &start,
				&end, &pathAt) == 2 && pathAt > 0) {
			std::string path = line.substr(static_cast<size_t>(pathAt));
			std::string name = path.empty() ? "anonymous"
				: path[0] == '/' ? path.substr(path.rfind('/') + 1) : path;
			areas.push_back({start, end, 0, name.substr(0, 31)});
		} else if (sscanf(line.c_str(), "Rss: %llu kB", &kilobytes) == 1)
			areas.back().resident = kilobytes * 1024;
		else if (anonHuge != nullptr
			&& sscanf(line.c_str(), "AnonHugePages: %llu kB", &kilobytes) == 1)
			*anonHuge += kilobytes * 1024;
	}
	return areas;
}


uint64
Total(const std::vector<Counted>& areas)
{
	uint64 total = 0;
	for (const Counted& area : areas)
		total += area.resident;
	return total;
}

}


TEST(Kernel, EveryAreaHoldsWhatSmapsCountsAsRss)
{
	struct Case {
		const char* kind;
		int count;
	} cases[] = {
		{"mappings", 3000},
		{"anonymous", 64},
		{"zero", 32},
		{"shared", 16},
		{"thp", 16},
		{"hugetlb", 4},
	};
	std::vector<MemoryMap::Source> sources = {MemoryMap::Source::kSmaps};
	if (MemoryMap::Best() == MemoryMap::Source::kPageScan)
		sources.push_back(MemoryMap::Source::kPageScan);
	else
		printf("the kernel has no page scan; only smaps compared\n");

	for (const Case& test : cases) {
		SCOPED_TRACE(test.kind);
		HeldMemory held(test.kind, test.count);
		if (held.CannotBeHad()) {
			printf("%s: none to be had here; left out\n", test.kind);
			continue;
		}
		ASSERT_TRUE(held.Stopped());
		uint64 anonHuge = 0;
		std::vector<Counted> expected = RssFromSmaps(held.Pid(), &anonHuge);
		if (strcmp(test.kind, "thp") == 0 && anonHuge == 0)
			printf("thp: no transparent huge pages here\n");
		std::shared_ptr<Process> process = Process::Open(held.Pid());
		ASSERT_NE(process, nullptr);

		for (MemoryMap::Source source : sources) {
			SCOPED_TRACE(source == MemoryMap::Source::kSmaps ? "smaps"
				: "page scan");
			MemoryMap map(source);
			ASSERT_TRUE(map.ReadSample(*process, false));
			const std::vector<Area>& areas = map.Areas();
			ASSERT_EQ(areas.size(), expected.size());
			uint64 total = 0;
			for (size_t i = 0; i < areas.size(); i++) {
				EXPECT_EQ(areas[i].start, expected[i].start) << i;
				EXPECT_EQ(areas[i].end, expected[i].end) << i;
				EXPECT_EQ(areas[i].residentBytes, expected[i].resident)
					<< areas[i].name << " at " << std::hex << areas[i].start;
				total += areas[i].residentBytes;
			}
			EXPECT_EQ(total, Total(expected));
		}

		// And through the Kernel Kit, as the daemon samples: the team's
		// information, then a walk over the areas it read.
		team_info info;
		ASSERT_EQ(get_team_info(held.Pid(), &info), B_OK);
		EXPECT_EQ(info.area_count, static_cast<int32>(expected.size()));
		int32 cookie = 0;
		area_info area;
		for (const Counted& counted : expected) {
			ASSERT_EQ(get_next_area_info(held.Pid(), &cookie, &area), B_OK);
			EXPECT_EQ(reinterpret_cast<uint64>(area.address), counted.start);
			EXPECT_EQ(area.size, counted.end - counted.start);
			EXPECT_EQ(area.ram_size, counted.resident);
			EXPECT_STREQ(area.name, counted.name.c_str());
		}
		EXPECT_NE(get_next_area_info(held.Pid(), &cookie, &area), B_OK);
	}
}


namespace {

// Huge pages of the system's pool, for hugetlb mappings: where there are
// none, root reserves a few for as long as this lives.
class HugePages {
public:
	explicit HugePages(long wanted)
		:
		fReserved(-1)
	{
		fHad = Count();
		if (fHad != 0 || geteuid() != 0 || !Set(wanted))
			return;
		fReserved = fHad;
		fHad = Count();
	}
	~HugePages()
	{
		if (fReserved >= 0)
			Set(fReserved);
	}

	bool Any() const { return fHad > 0; }

private:
	static long Count()
	{
		std::ifstream file(kPool);
		long count = 0;
		return file >> count ? count : 0;
	}
	static bool Set(long count)
	{
		std::ofstream file(kPool);
		return static_cast<bool>(file << count << std::flush);
	}

	static constexpr const char* kPool = "/proc/sys/vm/nr_hugepages";
	long fHad;
	long fReserved;
};

}


// Hugetlb pages count apart from Rss in smaps, and so in none of the
// team's areas; the other areas hold what they hold.
TEST(Kernel, HugetlbPagesAreNoAreasRam)
{
	HugePages pool(4);
	if (!pool.Any())
		GTEST_SKIP() << "no huge pages are reserved here";
	HeldMemory held("hugetlb", 4);
	if (held.CannotBeHad())
		GTEST_SKIP() << "the huge pages are taken";
	ASSERT_TRUE(held.Stopped());
	std::vector<Counted> expected = RssFromSmaps(held.Pid());

	team_info info;
	ASSERT_EQ(get_team_info(held.Pid(), &info), B_OK);
	ASSERT_EQ(info.area_count, static_cast<int32>(expected.size()));
	int32 cookie = 0;
	area_info area;
	bool hugetlb = false;
	for (const Counted& counted : expected) {
		ASSERT_EQ(get_next_area_info(held.Pid(), &cookie, &area), B_OK);
		EXPECT_EQ(area.ram_size, counted.resident) << area.name << " at "
			<< area.address;
		hugetlb = hugetlb || (area.size == 4u << 20 && area.ram_size == 0);
	}
	EXPECT_TRUE(hugetlb) << "no area of 4 MB left out";
}


namespace {

// Whether the kernel has the page scan and the query of a mapping's page
// size, and lets this process use them on itself.
bool
KernelScansPages()
{
	char local;
	uint64 page = reinterpret_cast<uintptr_t>(&local) & ~uint64(4095);
	BPrivate::FileDescriptor pagemap(open("/proc/self/pagemap",
		O_RDONLY | O_CLOEXEC));
	BPrivate::FileDescriptor maps(open("/proc/self/maps",
		O_RDONLY | O_CLOEXEC));
	PageRun run;
	PageScanArgs scan = {};
	scan.size = sizeof(scan);
	scan.start = page;
	scan.end = page + 4096;
	scan.runs = reinterpret_cast<uintptr_t>(&run);
	scan.runCount = 1;
	scan.categoryMask = kPageIsPresent;
	AreaQuery query = {};
	query.size = sizeof(query);
	query.queryAddress = page;
	return pagemap.IsValid() && maps.IsValid()
		&& ioctl(pagemap.Get(), kPageMapScan, &scan) >= 0
		&& ioctl(maps.Get(), kProcMapQuery, &query) == 0;
}


// The bytes this process has read from files so far.
uint64
BytesRead()
{
	std::ifstream io("/proc/self/io");
	for (std::string line; std::getline(io, line);) {
		if (line.rfind("rchar: ", 0) == 0)
			return strtoull(line.c_str() + 7, nullptr, 10);
	}
	return 0;
}

}


// Where the kernel can scan pages, a sample does: it reads the list of
// mappings once and never smaps, whose accounting text is many times
// larger.
TEST(Kernel, SampleScansPagesWhereTheKernelCan)
{
	if (!KernelScansPages())
		GTEST_SKIP() << "the kernel has no page scan";
	HeldMemory held("mappings", 3000);
	ASSERT_TRUE(held.Stopped());
	std::ifstream smaps("/proc/" + std::to_string(held.Pid()) + "/smaps");
	std::string text((std::istreambuf_iterator<char>(smaps)),
		std::istreambuf_iterator<char>());
	ASSERT_GT(text.size(), 0u);

	uint64 before = BytesRead();
	team_info info;
	ASSERT_EQ(get_team_info(held.Pid(), &info), B_OK);
	EXPECT_GT(SumOfAreas(held.Pid()), 0u);
	uint64 read = BytesRead() - before;
	EXPECT_LT(read, text.size() / 2) << "bytes read for a sample, "
		<< text.size() << " in smaps";
}


// A page scan resumed after a full batch of runs that finds none, as the
// page it stopped at has gone since, ends the sample as any last scan
// does. The helper's top page comes and goes after exactly one batch of
// runs, so that many of its samples meet that.
TEST(Kernel, PageScanThatFindsNoMoreRunsEndsTheSample)
{
	if (!KernelScansPages())
		GTEST_SKIP() << "the kernel has no page scan";
	// The runs that one call of the platform's page scan takes.
	HeldMemory held("flicker", 512);
	ASSERT_TRUE(held.Stopped());
	ASSERT_EQ(kill(held.Pid(), SIGCONT), 0);

	for (int sample = 0; sample < 1000; sample++) {
		team_info info;
		ASSERT_EQ(get_team_info(held.Pid(), &info), B_OK);
		int32 cookie = 0;
		area_info area;
		ASSERT_EQ(get_next_area_info(held.Pid(), &cookie, &area), B_OK)
			<< "sample " << sample;
	}
}


TEST(Kernel, TeamInfoInTheMiddleOfAWalkLeavesItAlone)
{
	HeldMemory held("anonymous", 8);
	ASSERT_TRUE(held.Stopped());
	uint64 expected = Total(RssFromSmaps(held.Pid()));

	int32 cookie = 0;
	area_info area;
	ASSERT_EQ(get_next_area_info(held.Pid(), &cookie, &area), B_OK);
	uint64 total = area.ram_size;
	team_info info;
	for (team_id team : {held.Pid(), getpid()})
		ASSERT_EQ(get_team_info(team, &info), B_OK);
	while (get_next_area_info(held.Pid(), &cookie, &area) == B_OK)
		total += area.ram_size;
	EXPECT_EQ(total, expected);
}


namespace {

// What maps says a process maps, read here without the platform's parser.
struct Mapped {
	std::set<std::string> executableFiles;
	std::set<std::string> otherFiles;  // of which nothing is executable
	int anonymousExecutable = 0;
};


Mapped
MappedBy(pid_t pid)
{
	Mapped mapped;
	std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
	std::set<std::string> files;
	for (std::string line; std::getline(maps, line);) {
		char permissions[5];
		unsigned long inode;
		int pathAt = 0;
		if (sscanf(line.c_str(), "%*x-%*x %4s %*x %*x:%*x %lu %n",
				permissions, &inode, &pathAt) != 2 || pathAt == 0)
			continue;
		std::string path = line.substr(static_cast<size_t>(pathAt));
		bool executable = permissions[2] == 'x';
		if (inode == 0)
			mapped.anonymousExecutable += executable ? 1 : 0;
		else if (executable)
			mapped.executableFiles.insert(path);
		else
			files.insert(path);
	}
	for (const std::string& file : files) {
		if (mapped.executableFiles.count(file) == 0)
			mapped.otherFiles.insert(file);
	}
	return mapped;
}

}


// A team's images are the executable files it maps, each once: not a data
// file it maps, nor memory made executable without a file. Its arguments
// are joined by single spaces.
TEST(Kernel, TeamInfoCountsExecutableFilesAndJoinsTheArguments)
{
	HeldMemory held("data", 1);
	ASSERT_TRUE(held.Stopped());
	Mapped mapped = MappedBy(held.Pid());
	ASSERT_FALSE(mapped.otherFiles.empty());
	ASSERT_GT(mapped.anonymousExecutable, 0);

	team_info info;
	ASSERT_EQ(get_team_info(held.Pid(), &info), B_OK);
	EXPECT_EQ(info.image_count,
		static_cast<int32>(mapped.executableFiles.size()));
	EXPECT_EQ(info.argc, 3);
	EXPECT_STREQ(info.args, "hold-memory data 1");
}


TEST(Kernel, UnreadableMemoryIsSaidOnce)
{
	if (getuid() != 0)
		GTEST_SKIP() << "needs root to become nobody";
	HeldMemory held("anonymous", 1);
	ASSERT_TRUE(held.Stopped());
	int errors[2];
	ASSERT_EQ(pipe(errors), 0);
	pid_t child = fork();
	if (child == 0) {
		// Samples the root-owned helper three times as nobody.
		dup2(errors[1], STDERR_FILENO);
		if (setgroups(0, nullptr) != 0 || setgid(65534) != 0
			|| setuid(65534) != 0)
			_exit(3);
		for (int sample = 0; sample < 3; sample++) {
			team_info info;
			if (get_team_info(held.Pid(), &info) != B_OK
				|| info.area_count != 0 || SumOfAreas(held.Pid()) != 0)
				_exit(4);
		}
		_exit(0);
	}
	close(errors[1]);
	std::string said;
	char buffer[1024];
	for (ssize_t count; (count = read(errors[0], buffer, sizeof(buffer))) > 0;)
		said.append(buffer, static_cast<size_t>(count));
	close(errors[0]);
	int status;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	std::string team = std::to_string(held.Pid());
	EXPECT_EQ(said, "platform: the memory of team " + team + " cannot be read "
		"(/proc/" + team + "/maps: Permission denied); its areas are left "
		"out\n");
}


TEST(Kernel, SnoozeSleepsTheFullTimeThroughSignals)
{
	struct sigaction action = {};
	action.sa_handler = [](int) {};
	struct sigaction previous;
	sigaction(SIGALRM, &action, &previous);
	itimerval every = {{0, 5000}, {0, 5000}};
	setitimer(ITIMER_REAL, &every, nullptr);

	bigtime_t start = system_time();
	snooze(100000);
	bigtime_t slept = system_time() - start;

	itimerval stop = {};
	setitimer(ITIMER_REAL, &stop, nullptr);
	sigaction(SIGALRM, &previous, nullptr);
	EXPECT_GE(slept, 100000);
}


TEST(Kernel, KillTeamNeverReachesProcessGroups)
{
	for (team_id team : {0, -1, -getpgrp()})
		EXPECT_EQ(kill_team(team), B_BAD_TEAM_ID) << team;
	pid_t child = ForkHolder();
	EXPECT_EQ(kill_team(child), B_OK);
	int status;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFSIGNALED(status));
}


class LibcTest : public BootVolumeTest {
};


TEST_F(LibcTest, SystemRunsBootPathsInsideTheVolume)
{
	// A volume whose name the shell would misread unquoted.
	std::string odd = Path("it's a $volume");
	ASSERT_EQ(Run({"mkdir", "-p", odd + "/beos/bin"}), 0);
	setenv("BEOS_BOOT_VOLUME", odd.c_str(), 1);
	std::string script = odd + "/beos/bin/record";
	Write("it's a $volume/beos/bin/record",
		"#!/bin/sh\necho \"$1 $2\" > \"$BEOS_BOOT_VOLUME/out\"\n", 0755);

	int status = system("/boot/beos/bin/record one '/boot/two'");

	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	EXPECT_EQ(Read("it's a $volume/out"), "one /boot/two\n");
	EXPECT_NE(system("/boot/beos/bin/missing"), 0);
}


TEST_F(LibcTest, SyslogAppendsWholeLinesToTheVolumesLog)
{
	const int kWriters = 4, kEntries = 200;
	std::vector<pid_t> writers;
	for (int i = 0; i < kWriters; i++) {
		pid_t pid = fork();
		if (pid == 0) {
			for (int j = 0; j < kEntries; j++)
				syslog(LOG_NOTICE, "writer %d entry %d of a longer text", i, j);
			_exit(0);
		}
		writers.push_back(pid);
	}
	for (pid_t pid : writers)
		Reap(pid);
	syslog(LOG_WARNING, "Varnock: plain text");

	std::string log = Read("var/log/syslog");
	std::istringstream lines(log);
	int count = 0;
	for (std::string entry; std::getline(lines, entry); count++) {
		// "YYYY-MM-DD hh:mm:ss PRIORITY sender[team]: text"
		int year, month, day, hour, minute, second, team, used = 0;
		char priority[16];
		ASSERT_EQ(sscanf(entry.c_str(),
			"%4d-%2d-%2d %2d:%2d:%2d %15s platform_tests[%d]: %n", &year, &month,
			&day, &hour, &minute, &second, priority, &team, &used), 8) << entry;
		ASSERT_GT(used, 0) << entry;
		std::string text = entry.substr(static_cast<size_t>(used));
		bool fromWriter = text.rfind("writer ", 0) == 0
			&& text.find(" entry ") != std::string::npos
			&& text.find(" of a longer text") + 17 == text.size();
		EXPECT_TRUE(fromWriter || text == "Varnock: plain text") << entry;
	}
	EXPECT_EQ(count, kWriters * kEntries + 1);
	EXPECT_NE(log.find(" WARNING platform_tests[" + std::to_string(getpid())
		+ "]: Varnock: plain text\n"), std::string::npos);
}


TEST_F(LibcTest, SyslogSaysOnceThatTheLogCannotBeWrittenAndOnceThatItCanAgain)
{
	syslog(LOG_NOTICE, "before");
	std::string path = Path("var/log/syslog");
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	// A file size limit at the log's size stands in for a full disk.
	rlimit previous;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
	rlimit full = previous;
	full.rlim_cur = static_cast<rlim_t>(st.st_size);
	sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
	ASSERT_NE(handler, SIG_ERR);

	// Said into a pipe, which the file size limit leaves alone.
	int errors[2];
	ASSERT_EQ(pipe(errors), 0);
	int savedErrors = dup(STDERR_FILENO);
	ASSERT_GE(savedErrors, 0);
	ASSERT_EQ(dup2(errors[1], STDERR_FILENO), STDERR_FILENO);
	close(errors[1]);
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
	syslog(LOG_NOTICE, "lost");
	syslog(LOG_NOTICE, "lost again");
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
	syslog(LOG_NOTICE, "after");
	syslog(LOG_NOTICE, "after again");
	ASSERT_EQ(dup2(savedErrors, STDERR_FILENO), STDERR_FILENO);
	close(savedErrors);
	signal(SIGXFSZ, handler);
	std::string said;
	char buffer[1024];
	for (ssize_t count; (count = read(errors[0], buffer, sizeof(buffer))) > 0;)
		said.append(buffer, static_cast<size_t>(count));
	close(errors[0]);

	EXPECT_EQ(said, "platform: the system log " + path + " cannot be written: "
		+ strerror(EFBIG) + "; entries are lost until it can\n"
		"platform: the system log " + path + " can be written again\n");
	std::string log = Read("var/log/syslog");
	EXPECT_NE(log.find(": before\n"), std::string::npos);
	EXPECT_EQ(log.find(": lost"), std::string::npos);
	EXPECT_NE(log.find(": after\n"), std::string::npos);
	EXPECT_NE(log.find(": after again\n"), std::string::npos);
}


// Descriptors short for a while lose the entries meanwhile, not the log:
// said as they are lost, and once they can be written again.
TEST_F(LibcTest, SyslogWithoutDescriptorsLosesEntriesOnlyMeanwhile)
{
	syslog(LOG_NOTICE, "before");
	std::string path = Path("var/log/syslog");
	testing::internal::CaptureStderr();
	{
		DescriptorsTaken taken;
		syslog(LOG_NOTICE, "lost");
		syslog(LOG_NOTICE, "lost again");
	}
	syslog(LOG_NOTICE, "after");
	std::string said = testing::internal::GetCapturedStderr();

	EXPECT_EQ(said, "platform: the system log " + path + " cannot be written: "
		+ strerror(EMFILE) + "; entries are lost until it can\n"
		"platform: the system log " + path + " can be written again\n");
	std::string log = Read("var/log/syslog");
	EXPECT_EQ(log.find(": lost"), std::string::npos);
	EXPECT_NE(log.find(": after\n"), std::string::npos);
}
