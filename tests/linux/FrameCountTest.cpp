// Which bytes count when a walk over several processes' areas counts each
// page once, decided on the frames of its pages alone.
#include <gtest/gtest.h>

#include <vector>

#include "linux/process/FrameCount.h"

using namespace BPrivate;

namespace {

const uint64 kPage = 4096;

struct Page {
	uint32 area;
	uint64 frame;
};

}


TEST(FrameCount, EachFrameCountsInTheFirstAreaThatMapsIt)
{
	struct Case {
		const char* what;
		size_t areas;
		// In the walk's order.
		std::vector<Page> pages;
		// In pages, per area.
		std::vector<uint64> counted;
	} cases[] = {
		{"areas with no page present", 3, {}, {0, 0, 0}},
		{"frames of one area, none shared", 1,
			{{0, 10}, {0, 11}, {0, 12}}, {3}},
		{"a worker's areas share the master's frames", 4,
			{{0, 10}, {0, 11}, {1, 12}, {2, 10}, {2, 11}, {3, 12}, {3, 13}},
			{2, 1, 0, 1}},
		{"three workers map the master's pages copy-on-write", 4,
			{{0, 7}, {0, 8}, {1, 7}, {1, 8}, {2, 7}, {2, 8}, {3, 7}, {3, 8},
				{3, 9}},
			{2, 0, 0, 1}},
		{"one frame at two addresses of one area counts once", 2,
			{{0, 3}, {1, 4}, {1, 4}, {1, 4}},
			{1, 1}},
		{"frames not shown (zero) tell nothing and each counts", 3,
			{{0, 0}, {0, 0}, {1, 0}, {2, 0}, {2, 0}},
			{2, 1, 2}},
		{"zero frames beside shown ones", 2,
			{{0, 0}, {0, 21}, {1, 0}, {1, 21}},
			{2, 1}},
		{"an area with none present between sharing ones", 3,
			{{0, 30}, {2, 30}, {2, 31}},
			{1, 0, 1}},
		{"frames of 55 bits, told apart whole", 2,
			{{0, (uint64(1) << 54) + 1}, {1, 1}, {1, uint64(1) << 54},
				{1, (uint64(1) << 54) + 1}, {1, (uint64(1) << 22) + 1}},
			{1, 3}},
	};
	// One count for all, as a sample's is kept from one walk to the next.
	FrameCount count(kPage);
	for (const Case& test : cases) {
		SCOPED_TRACE(test.what);
		count.Begin(test.areas);
		for (const Page& page : test.pages)
			count.Add(page.area, page.frame);
		for (size_t area = 0; area < test.areas; area++)
			EXPECT_EQ(count.Counted(area), test.counted[area] * kPage) << area;
	}
}


// More frames than the set first holds, each met by four processes in
// turn, the last walk after a larger one: each counts once, in the first.
TEST(FrameCount, ManyFramesSharedCountOnceAcrossWalks)
{
	FrameCount count(kPage);
	for (uint64 frames : {100000u, 3000u}) {
		SCOPED_TRACE(frames);
		count.Begin(4);
		for (uint32 process = 0; process < 4; process++) {
			for (uint64 frame = 1; frame <= frames; frame++)
				count.Add(process, frame * 977);
		}
		EXPECT_EQ(count.Counted(0), frames * kPage);
		for (size_t area = 1; area < 4; area++)
			EXPECT_EQ(count.Counted(area), 0u) << area;
	}
}
