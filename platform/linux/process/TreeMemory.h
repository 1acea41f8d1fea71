// The memory of a process tree as one team's: the areas of the root and of
// each of its descendants (TreeMembers) one after the other, every page
// counted once over them all.
#pragma once

#include <OS.h>

#include <memory>
#include <utility>
#include <vector>

#include "linux/process/FrameCount.h"
#include "linux/process/MemoryMap.h"
#include "linux/process/TreeMembers.h"

namespace BPrivate {

class TreeMemory {
public:
	enum class Counting {
		// Each present page by the frame that holds it, in the first area
		// of the walk that maps it (FrameCount): the pages the tree holds.
		// Frames are shown to CAP_SYS_ADMIN only.
		kFrames,
		// Each area's Pss: a page shared among the tree's processes counts
		// once over them, one shared with others outside counts its share.
		kProportional
	};

	// kFrames where this process sees frames and has the page scan,
	// kProportional otherwise; tried once, at the first call.
	static Counting Best();

	explicit TreeMemory(Counting counting = Best());

	// Finds the tree's members now and reads their areas, their sizes
	// zero; false when the root's cannot be read. A member that cannot be
	// read (it ended meanwhile) has no areas.
	bool ReadAreas(const std::shared_ptr<Process>& root);
	// Reads the areas and what each counts; when areasRead, the members and
	// areas that ReadAreas found a moment ago stand and only the sizes are
	// read.
	bool ReadSample(const std::shared_ptr<Process>& root, bool areasRead);

	const std::vector<std::shared_ptr<Process>>& Members() const
		{ return fTree.Members(); }
	// Of the last read: the areas of all members, and the distinct
	// executable files mapped over them.
	int32 AreaCount() const { return static_cast<int32>(fFirstArea.back()); }
	int32 ImageCount() const { return fImageCount; }

	// The walk's area `index`, below AreaCount(), its name, and the bytes
	// it counts after the last ReadSample.
	const Area& AreaAt(size_t index, const char** name) const;
	uint64 Counted(size_t index) const;

private:
	MemoryMap::Source MapSource() const;
	void AddMemberAreas(size_t member, bool read);

	Counting fCounting;
	TreeMembers fTree;
	// One per member, in the members' order; kept as they grow.
	std::vector<MemoryMap> fMaps;
	// Per member, whether its areas were read.
	std::vector<bool> fRead;
	// The walk's index of each member's first area, and after the last
	// member's, the count of all.
	std::vector<size_t> fFirstArea;
	std::vector<std::pair<uint64, uint64>> fImages;
	int32 fImageCount;
	// What each area counts under kFrames; under kProportional each
	// area's size is its Pss.
	FrameCount fFrames;
};

}
