// Which bytes of a walk over several processes' areas count, when every
// page the walk meets is counted once however many areas map it: the pages
// that forked processes share copy-on-write, or that several map from one
// file, count in the first area of the walk that maps them.
#ifndef _LINUX_FRAME_COUNT_H
#define _LINUX_FRAME_COUNT_H

#include <SupportDefs.h>

#include <vector>

namespace BPrivate {

// A present page of an area: the physical frame that holds it, and the
// area's place in the walk. Frame 0 is a frame the kernel did not show.
struct PageFrame {
	uint64 frame;
	uint32 area;
};

// Sets counted[area] to the bytes of the area's pages whose frame no area
// before it in the walk counted, nor the same area at another address; a
// page of an unshown frame counts wherever it is, as nothing tells it
// apart. `pages` is sorted in place; `counted` gets one entry per area of
// the walk (areaCount), none of them allocated anew once it has grown.
void CountEachFrameOnce(std::vector<PageFrame>& pages, uint64 pageSize,
	size_t areaCount, std::vector<uint64>& counted);

}

#endif
