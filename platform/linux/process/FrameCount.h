// Which bytes of a walk over several processes' areas count, when every
// page the walk meets is counted once however many areas map it: the pages
// that forked processes share copy-on-write, or that several map from one
// file, count in the first area of the walk that maps them.
#pragma once

#include <SupportDefs.h>

#include <vector>

namespace BPrivate {

class FrameCount {
public:
	explicit FrameCount(uint64 pageSize);

	// Starts a walk of that many areas, none of them counting anything.
	void Begin(size_t areaCount);
	// A present page of the walk's area `area`, below the count given to
	// Begin, held by the physical frame `frame`; the pages come in the
	// walk's order. It counts unless a page before it in the walk had the
	// same frame. Frame 0 is one the kernel did not show: nothing tells
	// such a page apart, so it counts.
	void Add(uint32 area, uint64 frame);
	// The bytes of the pages that the area counts.
	uint64 Counted(size_t area) const { return fCounted[area]; }

private:
	bool IsNew(uint64 frame);
	void Grow();

	uint64 fPageSize;
	std::vector<uint64> fCounted;
	// The frames counted, an open-addressed set (0 an empty slot) whose
	// size is a power of two, at most half full; kept between walks.
	std::vector<uint64> fSeen;
	size_t fSeenCount;
	int fShift;
};

}
