// Whom a pid file may name: a process of one user, and one that was
// running when the file was written, told by clocks that a story sets.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "linux/process/Visibility.h"
#include "linux/table/PidFileHistory.h"

using namespace BPrivate;

namespace {

TEST(PidFileUser, IsTheOneUserOfAllTheProcesssIds)
{
	const struct {
		uid_t real, effective, saved;
		std::optional<uid_t> user;
	} rows[] = {
		{0, 0, 0, 0},
		{999, 999, 999, 999},
		// Root acting as the user for a while, and able to go back.
		{0, 999, 0, std::nullopt},
		{0, 999, 999, std::nullopt},
		{999, 0, 999, std::nullopt},
		{999, 999, 0, std::nullopt},
		{999, 0, 0, std::nullopt},
		{999, 1000, 999, std::nullopt},
	};
	for (const auto& row : rows) {
		UserIds ids{row.real, row.effective, row.saved, 0};
		EXPECT_EQ(SoleUser(ids), row.user) << "real " << row.real
			<< ", effective " << row.effective << ", saved " << row.saved;
	}
}


const int64 kSecond = 1000000000;
const int64 kTick = 10000000;
const char* const kPath = "/run/service.pid";


class StoryClocks : public PidFileHistory::Clocks {
public:
	int64 Boot() const override { return boot; }
	int64 Wall() const override { return boot + offset; }
	int64 Tick() const override { return kTick; }

	int64 boot = 1000 * kSecond;
	int64 offset = 1700000000 * kSecond;
};


struct Step {
	enum Kind {
		kAdvance,       // `value` seconds go by
		kSetClock,      // the wall clock is set `value` seconds forward
		kStart,         // process `value` starts (a newcomer, if it ran)
		kWrite,         // the pid file is written, naming `value`
		kDaemonStarts,  // this process starts, and sees the clock set
		kRead,          // it reads the file
		kJudge,         // whether the file names the process of its pid
	};

	Kind kind;
	int64 value = 0;
	PidFileVerdict verdict = PidFileVerdict::kNamesIt;
};


struct Story {
	const char* name;
	std::vector<Step> steps;
};


void
PrintTo(const Story& story, std::ostream* out)
{
	*out << story.name;
}


class PidFileHistoryTest : public testing::TestWithParam<Story> {
};


TEST_P(PidFileHistoryTest, TellsAFileLeftBehindWhateverTheClockDoes)
{
	StoryClocks clocks;
	std::optional<PidFileHistory> history;
	std::map<pid_t, uint64> starts;
	std::optional<PidFileVersion> file;
	ino_t inodes = 0;
	int number = 0;
	for (const Step& step : GetParam().steps) {
		SCOPED_TRACE("step " + std::to_string(++number));
		switch (step.kind) {
			case Step::kAdvance:
				clocks.boot += step.value * kSecond;
				break;
			case Step::kSetClock:
				clocks.offset += step.value * kSecond;
				if (history)
					history->ClockSet();
				break;
			case Step::kStart:
				starts[pid_t(step.value)] = uint64(clocks.boot / kTick);
				// Whatever happens next happens a moment later.
				clocks.boot += kSecond / 1000;
				break;
			case Step::kWrite:
				file = PidFileVersion{1, ++inodes, clocks.Wall(),
					pid_t(step.value)};
				clocks.boot += kSecond / 1000;
				break;
			case Step::kDaemonStarts:
				history.emplace(clocks);
				break;
			case Step::kRead:
				ASSERT_TRUE(history);
				history->Read(kPath, file);
				break;
			case Step::kJudge:
				ASSERT_TRUE(history && file);
				EXPECT_EQ(history->Judge(kPath, *file, starts.at(file->pid)),
					step.verdict);
				break;
		}
	}
}


using V = PidFileVerdict;

INSTANTIATE_TEST_SUITE_P(PidFile, PidFileHistoryTest, testing::Values(
	Story{"ClockSetForwardWhileItsServerIsFollowed", {
		{Step::kStart, 100}, {Step::kAdvance, 1}, {Step::kWrite, 100},
		{Step::kDaemonStarts}, {Step::kRead}, {Step::kJudge},
		{Step::kSetClock, 1}, {Step::kRead}, {Step::kJudge},
		{Step::kSetClock, 120}, {Step::kAdvance, 5}, {Step::kRead},
		{Step::kJudge}}},
	Story{"ClockSetForwardBeforeTheStartWithinTheSlack", {
		{Step::kStart, 100}, {Step::kAdvance, 1}, {Step::kWrite, 100},
		{Step::kAdvance, 10}, {Step::kSetClock, 60}, {Step::kDaemonStarts},
		{Step::kRead}, {Step::kJudge}}},
	Story{"ClockSetForwardBeforeTheStartBeyondTheSlack", {
		{Step::kStart, 100}, {Step::kAdvance, 1}, {Step::kWrite, 100},
		{Step::kAdvance, 10}, {Step::kSetClock, 62}, {Step::kDaemonStarts},
		{Step::kRead}, {Step::kJudge, 0, V::kWrittenBeforeByItsTime}}},
	Story{"LeftBehindBeforeTheStart", {
		{Step::kWrite, 100}, {Step::kAdvance, 120}, {Step::kStart, 100},
		{Step::kDaemonStarts}, {Step::kRead},
		{Step::kJudge, 0, V::kWrittenBeforeByItsTime}}},
	// The pid of a followed server that ended goes to another process of
	// its program, while the clock is set back as far as to make the file
	// look younger.
	Story{"LeftBehindByAServerItNamed", {
		{Step::kStart, 100}, {Step::kAdvance, 1}, {Step::kWrite, 100},
		{Step::kDaemonStarts}, {Step::kRead}, {Step::kJudge},
		{Step::kAdvance, 5}, {Step::kStart, 100}, {Step::kSetClock, -120},
		{Step::kRead}, {Step::kJudge, 0, V::kNamedAnother}}},
	Story{"LeftBehindByAServerNotLookedAt", {
		{Step::kDaemonStarts}, {Step::kRead}, {Step::kStart, 100},
		{Step::kAdvance, 1}, {Step::kWrite, 100}, {Step::kRead},
		{Step::kAdvance, 1}, {Step::kStart, 100}, {Step::kSetClock, -120},
		{Step::kRead}, {Step::kJudge, 0, V::kWrittenBefore}}},
	Story{"WrittenByTheNewcomer", {
		{Step::kStart, 100}, {Step::kAdvance, 1}, {Step::kWrite, 100},
		{Step::kDaemonStarts}, {Step::kRead}, {Step::kJudge},
		{Step::kAdvance, 5}, {Step::kStart, 100}, {Step::kAdvance, 1},
		{Step::kWrite, 100}, {Step::kRead}, {Step::kJudge}}},
	// Written while it runs, in the tick its process started, with the
	// clock set back before and forward after: the boot clock alone
	// counts.
	Story{"WrittenWhileItRuns", {
		{Step::kDaemonStarts}, {Step::kRead}, {Step::kSetClock, -3600},
		{Step::kStart, 100}, {Step::kWrite, 100}, {Step::kRead},
		{Step::kSetClock, 7200}, {Step::kRead}, {Step::kJudge}}},
	// A path read first long after a setting it saw: the file's time is
	// that of the clock as it was set then.
	Story{"ReadFirstAfterTheClockWasSetBackAndForth", {
		{Step::kDaemonStarts}, {Step::kSetClock, -300}, {Step::kStart, 100},
		{Step::kAdvance, 1}, {Step::kWrite, 100}, {Step::kSetClock, 300},
		{Step::kAdvance, 10}, {Step::kRead}, {Step::kJudge}}}),
	[](const testing::TestParamInfo<Story>& story) {
		return std::string(story.param.name);
	});

}
