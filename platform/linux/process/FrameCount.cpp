/*
 * Counts each area's bytes over a walk, taking a known frame only at its first page. Begin clears
 * the counts and the set; Add then asks IsNew, which looks the frame up, enters it and grows the
 * set when needed.
 */
#include "linux/process/FrameCount.h"

#include <algorithm>

namespace BPrivate {

namespace {

const int kInitialBits = 10;


// Fibonacci hashing: frames of neighbouring pages land far apart.
size_t
Slot(uint64 frame, int shift)
{
	return static_cast<size_t>((frame * 0x9e3779b97f4a7c15ull) >> shift);
}

}


FrameCount::FrameCount(uint64 pageSize)
	:
	fPageSize(pageSize),
	fSeen(size_t(1) << kInitialBits, 0),
	fSeenCount(0),
	fShift(64 - kInitialBits)
{
}


void
FrameCount::Begin(size_t areaCount)
{
	fCounted.assign(areaCount, 0);
	std::fill(fSeen.begin(), fSeen.end(), 0);
	fSeenCount = 0;
}


void
FrameCount::Add(uint32 area, uint64 frame)
{
	// Frame 0 must not reach IsNew, where 0 marks an empty slot.
	if (frame == 0 || IsNew(frame))
		fCounted[area] += fPageSize;
}


// Whether the frame is not yet in the set; it is from now on.
bool
FrameCount::IsNew(uint64 frame)
{
	size_t mask = fSeen.size() - 1;
	for (size_t slot = Slot(frame, fShift);; slot = (slot + 1) & mask) {
		if (fSeen[slot] == frame)
			return false;
		if (fSeen[slot] == 0) {
			fSeen[slot] = frame;
			// At 1024 slots the 513th frame doubles the set; the slots left empty are what ends a
			// search.
			if (++fSeenCount * 2 > fSeen.size())
				Grow();
			return true;
		}
	}
}


void
FrameCount::Grow()
{
	std::vector<uint64> old(fSeen.size() * 2, 0);
	old.swap(fSeen);
	fShift--;
	size_t mask = fSeen.size() - 1;
	for (uint64 frame : old) {
		if (frame == 0)
			continue;
		size_t slot = Slot(frame, fShift);
		while (fSeen[slot] != 0)
			slot = (slot + 1) & mask;
		fSeen[slot] = frame;
	}
}

}
