// The limit that main reads from its command line, observed through what
// the daemon does: a total equal to the limit is tolerated, one byte more
// restarts net_server.
#include "Fixture.h"

#include <AppDefs.h>

namespace {

struct LimitCase {
	std::vector<std::string> arguments;
	uint64 limitMegabytes;
};

void
PrintTo(const LimitCase& limitCase, std::ostream* os)
{
	*os << "arguments";
	for (const std::string& argument : limitCase.arguments)
		*os << " \"" << argument << "\"";
	*os << ", limit " << limitCase.limitMegabytes << " MB";
}

// Areas of at most 2 GiB each that add up to the total.
std::vector<uint32>
AreasTotalling(uint64 total)
{
	const uint64 kChunk = uint64(1) << 31;
	std::vector<uint32> areas(total / kChunk, static_cast<uint32>(kChunk));
	if (total % kChunk != 0 || areas.empty())
		areas.push_back(static_cast<uint32>(total % kChunk));
	return areas;
}

class LimitTest : public DaemonTest,
	public testing::WithParamInterface<LimitCase> {
};

}


TEST_P(LimitTest, TotalAtLimitIsKeptOneByteMoreRestarts)
{
	uint64 limit = GetParam().limitMegabytes << 20;
	team_id netserver = LaunchNetserver(AreasTotalling(limit));
	ScriptLaunchesNetserver(kMegabyte);
	fWorld.At(7 * kSecond, [&] {
		fWorld.SetAreaRam(netserver, AreasTotalling(limit + 1));
	});
	QuitAt(12 * kSecond);

	EXPECT_EQ(RunMain(GetParam().arguments), 0);

	EXPECT_NE(Out().find("RAM area size: " + std::to_string(limit) + "\n"),
		std::string::npos);
	EXPECT_EQ(Count("net_server rotated"), 1);
	ASSERT_EQ(fWorld.Deliveries().size(), 1u);
	EXPECT_EQ(fWorld.Deliveries()[0].when, 10 * kSecond);
	EXPECT_EQ(fWorld.Deliveries()[0].what, uint32(B_QUIT_REQUESTED));
}

INSTANTIATE_TEST_SUITE_P(CommandLine, LimitTest, testing::Values(
	LimitCase{{}, 80},
	LimitCase{{"120"}, 120},
	LimitCase{{"80"}, 80},
	LimitCase{{"+7"}, 7},
	LimitCase{{"010"}, 10},
	LimitCase{{"0"}, 0},
	LimitCase{{"-0"}, 0},
	LimitCase{{"50", "90"}, 50},
	// Limits of 4 GiB and more keep their meaning: no 32-bit wrap.
	LimitCase{{"4096"}, 4096},
	LimitCase{{"99999999999"}, 2147483647}));


TEST_F(DaemonTest, EmptyArgumentVectorMeansDefaultLimit)
{
	team_id netserver = LaunchNetserver({80 * kMegabyte});
	fWorld.At(7 * kSecond, [&] {
		fWorld.SetAreaRam(netserver, {80 * kMegabyte + 1});
	});
	QuitAt(12 * kSecond);
	char* argv[] = {nullptr};

	EXPECT_EQ(VarnockMain(0, argv), 0);

	ASSERT_EQ(fWorld.Deliveries().size(), 1u);
	EXPECT_EQ(fWorld.Deliveries()[0].when, 10 * kSecond);
}


class UsageTest : public DaemonTest,
	public testing::WithParamInterface<std::vector<std::string>> {
};


TEST_P(UsageTest, PrintsUsageAndExitsWithStatus2)
{
	ReleaseStreams();
	// The usage text goes to standard output; route it where the death
	// test can read it.
	EXPECT_EXIT({
			std::cout.rdbuf(std::cerr.rdbuf());
			RunMain(GetParam());
		}, testing::ExitedWithCode(2),
		testing::Eq("Varnock: A tiny daemon process to monitor net_server's "
			"memory usage.\n\tUSAGE: Varnock [max mb ram]\n"));
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageTest, testing::Values(
	std::vector<std::string>{"--help"},
	std::vector<std::string>{"--help", "50"},
	// Only a whole decimal number is a limit: a typo gives no limit that
	// would restart net_server at every sample.
	std::vector<std::string>{"120MB"},
	std::vector<std::string>{"80MB"},
	std::vector<std::string>{"1G"},
	std::vector<std::string>{" 64"},
	std::vector<std::string>{"64 "},
	std::vector<std::string>{"0x50"},
	std::vector<std::string>{"abc"},
	std::vector<std::string>{""},
	std::vector<std::string>{"+"},
	std::vector<std::string>{"-"},
	std::vector<std::string>{"--version", "50"},
	std::vector<std::string>{"--HELP"},
	std::vector<std::string>{"-h"},
	std::vector<std::string>{"-V"},
	std::vector<std::string>{"--hel"},
	std::vector<std::string>{"--helpme"},
	// Negative limits are refused as typos.
	std::vector<std::string>{"-5"},
	std::vector<std::string>{"-1"},
	std::vector<std::string>{"-99999999999"},
	// Wraps to a positive 32-bit value if read as an unsigned long.
	std::vector<std::string>{"-4294967295"}));
