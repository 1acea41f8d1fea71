// The ioctls of /proc/PID/pagemap (PAGEMAP_SCAN, Linux 6.7) and
// /proc/PID/maps (PROCMAP_QUERY, Linux 6.11), and pagemap's entries, laid
// out as the kernel's interface defines them: the C library's headers here
// predate them.
#pragma once

#include <linux/ioctl.h>
#include <linux/types.h>

namespace BPrivate {

// Categories of pages, in PageScanArgs's masks and PageRun::categories.
const __u64 kPageIsPresent = 1 << 3;
const __u64 kPageIsZeroPfn = 1 << 5;
const __u64 kPageIsHuge = 1 << 6;

// A run of pages of the same categories.
struct PageRun {
	__u64 start;
	__u64 end;
	__u64 categories;
};

struct PageScanArgs {
	__u64 size;
	__u64 flags;
	__u64 start;
	__u64 end;
	__u64 walkEnd;
	__u64 runs;
	__u64 runCount;
	__u64 maxPages;
	__u64 categoryInverted;
	__u64 categoryMask;
	__u64 categoryAnyOfMask;
	__u64 returnMask;
};

const unsigned long kPageMapScan = _IOWR('f', 16, PageScanArgs);

// A pagemap entry, as read from the file: its page is present, and the
// frame that holds it (zero unless the reader may see frames,
// CAP_SYS_ADMIN).
const __u64 kEntryPresent = __u64(1) << 63;
const __u64 kEntryFrame = (__u64(1) << 55) - 1;

struct AreaQuery {
	__u64 size;
	__u64 queryFlags;
	__u64 queryAddress;
	__u64 areaStart;
	__u64 areaEnd;
	__u64 areaFlags;
	__u64 areaPageSize;
	__u64 areaOffset;
	__u64 inode;
	__u32 deviceMajor;
	__u32 deviceMinor;
	__u32 nameSize;
	__u32 buildIdSize;
	__u64 nameAddress;
	__u64 buildIdAddress;
};

const unsigned long kProcMapQuery = _IOWR('f', 17, AreaQuery);

}
