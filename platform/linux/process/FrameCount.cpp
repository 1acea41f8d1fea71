#include "linux/process/FrameCount.h"

#include <algorithm>

namespace BPrivate {

void
CountEachFrameOnce(std::vector<PageFrame>& pages, uint64 pageSize,
	size_t areaCount, std::vector<uint64>& counted)
{
	counted.assign(areaCount, 0);
	// Each frame's pages together, the earliest area's first.
	std::sort(pages.begin(), pages.end(),
		[](const PageFrame& a, const PageFrame& b) {
			return a.frame != b.frame ? a.frame < b.frame : a.area < b.area;
		});
	for (size_t i = 0; i < pages.size(); i++) {
		const PageFrame& page = pages[i];
		if (page.frame != 0 && i > 0 && pages[i - 1].frame == page.frame)
			continue;
		if (page.area < areaCount)
			counted[page.area] += pageSize;
	}
}

}
