// Which bytes count when a walk over several processes' areas counts each
// page once, decided on frame lists alone.
#include <gtest/gtest.h>

#include <vector>

#include "linux/process/FrameCount.h"

using namespace BPrivate;

namespace {

const uint64 kPage = 4096;

}


TEST(FrameCount, EachFrameCountsInTheFirstAreaThatMapsIt)
{
	struct Case {
		const char* what;
		size_t areas;
		std::vector<PageFrame> pages;
		// In pages, per area.
		std::vector<uint64> counted;
	} cases[] = {
		{"no areas", 0, {}, {}},
		{"areas with no page present", 3, {}, {0, 0, 0}},
		{"frames of one area, none shared", 1,
			{{10, 0}, {11, 0}, {12, 0}}, {3}},
		{"a worker's areas share the master's frames", 4,
			{{10, 0}, {11, 0}, {12, 1}, {10, 2}, {11, 2}, {12, 3}, {13, 3}},
			{2, 1, 0, 1}},
		{"three workers map the master's pages copy-on-write", 4,
			{{7, 0}, {8, 0}, {7, 1}, {8, 1}, {7, 2}, {8, 2}, {7, 3}, {8, 3},
				{9, 3}},
			{2, 0, 0, 1}},
		{"a shared frame counts in the earliest area, whatever the order "
			"it comes in", 3,
			{{5, 2}, {5, 1}, {6, 2}, {5, 0}},
			{1, 0, 1}},
		{"one frame at two addresses of one area counts once", 2,
			{{4, 1}, {4, 1}, {4, 1}, {3, 0}},
			{1, 1}},
		{"frames not shown (zero) tell nothing and each counts", 3,
			{{0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 2}},
			{2, 1, 2}},
		{"zero frames beside shown ones", 2,
			{{0, 0}, {21, 0}, {0, 1}, {21, 1}},
			{2, 1}},
		{"an area with none present between sharing ones", 3,
			{{30, 0}, {30, 2}, {31, 2}},
			{1, 0, 1}},
		{"frames of 55 bits, told apart whole", 2,
			{{(uint64(1) << 54) + 1, 0}, {1, 1}, {uint64(1) << 54, 1},
				{(uint64(1) << 54) + 1, 1}, {(uint64(1) << 22) + 1, 1}},
			{1, 3}},
	};
	for (Case& test : cases) {
		SCOPED_TRACE(test.what);
		std::vector<uint64> counted = {99, 99, 99, 99, 99, 99};
		CountEachFrameOnce(test.pages, kPage, test.areas, counted);
		std::vector<uint64> expected;
		for (uint64 pages : test.counted)
			expected.push_back(pages * kPage);
		EXPECT_EQ(counted, expected);
	}
}

