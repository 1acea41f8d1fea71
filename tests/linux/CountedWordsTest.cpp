// Words about things by the thousand: the first of each kind in full, the
// others counted, the count said at most once a minute, as a story on a
// clock of its own.
#include <gtest/gtest.h>

#include "linux/support/CountedWords.h"

using namespace BPrivate;

namespace {

const bigtime_t kSecond = 1000000;

struct Step {
	bigtime_t at;         // seconds into the story
	const char* kind;     // one more of this kind; null: only the time
	std::vector<std::string> said;
	std::optional<bigtime_t> nextDue = std::nullopt;  // seconds
};

struct Story {
	const char* name;
	std::vector<Step> steps;
};

void
PrintTo(const Story& story, std::ostream* os)
{
	*os << story.name;
}

class CountedWordsTest : public testing::TestWithParam<Story> {};

}


TEST_P(CountedWordsTest, SaysTheStory)
{
	CountedWords words;
	for (size_t i = 0; i < GetParam().steps.size(); i++) {
		const Step& step = GetParam().steps[i];
		SCOPED_TRACE("step " + std::to_string(i));
		bigtime_t now = step.at * kSecond;
		std::string kind = step.kind != nullptr ? step.kind : "";
		std::vector<std::string> said = step.kind != nullptr
			? words.Say(kind, "first " + kind, kind + "s", now)
			: words.Due(now);
		EXPECT_EQ(said, step.said);
		std::optional<bigtime_t> due = words.NextDue();
		EXPECT_EQ(due, step.nextDue ? std::optional(*step.nextDue * kSecond)
			: std::nullopt);
	}
}


INSTANTIATE_TEST_SUITE_P(Words, CountedWordsTest, testing::Values(
	Story{"OneIsSaidInFull", {
		{0, "a", {"first a"}},
		{120, nullptr, {}}}},
	// Counted, and the count said once the minute since the first is up:
	// with the next of its kind, or when asked.
	Story{"OthersAreCounted", {
		{0, "a", {"first a"}},
		{1, "a", {}, 60},
		{59, "a", {}, 60},
		{60, "a", {"and 3 more like it: as"}},
		{61, "a", {}, 120},
		{119, nullptr, {}, 120},
		{120, nullptr, {"and 1 more like it: as"}},
		{500, nullptr, {}}}},
	Story{"KindsAreApart", {
		{0, "a", {"first a"}},
		{10, "b", {"first b"}},
		{20, "a", {}, 60},
		{30, "b", {}, 60},
		{65, nullptr, {"and 1 more like it: as"}, 70},
		{70, "b", {"and 2 more like it: bs"}}}}));


TEST(CountedWordsLineTest, CountsInThousands)
{
	const std::pair<size_t, const char*> cases[] = {
		{1, "and 1 more like it: x"},
		{999, "and 999 more like it: x"},
		{1999, "and 1,999 more like it: x"},
		{1000000, "and 1,000,000 more like it: x"},
	};
	for (const auto& [count, line] : cases)
		EXPECT_EQ(CountedWords::CountLine(count, "x"), line);
}
