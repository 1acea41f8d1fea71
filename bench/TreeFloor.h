// The least a tree's sample can cost on this kernel: the members found from
// the root down through each one's task/TID/children, and for each member
// one read of maps, one PAGEMAP_SCAN for its present pages (not the shared
// zero page) and a read of pagemap for the frames of those pages; each
// frame counted once over the tree, by its bit in a map of all frames.
// Needs root, which pagemap shows frames to. Buffers are kept from one
// measurement to the next.
#pragma once

#include <stdint.h>
#include <string>
#include <sys/types.h>
#include <vector>

class TreeFloor {
public:
	explicit TreeFloor(pid_t root);

	// The bytes of the distinct frames of the tree's present pages; false
	// with errno set when the root's files cannot be read or the ioctl is
	// refused.
	bool Measure(uint64_t& bytes);
	// Of the last measurement.
	size_t MemberCount() const { return fMembers.size(); }

private:
	struct Run {
		uint64_t start;
		uint64_t end;
		uint64_t categories;
	};

	static_assert(sizeof(Run) == 24);

	void FindMembers();
	void AddChildren(const std::string& path);
	bool ReadMember(pid_t pid);

	pid_t fRoot;
	std::vector<pid_t> fMembers;
	std::string fText;
	std::vector<Run> fRuns;
	std::vector<uint64_t> fEntries;
	// A bit per frame, and the words set by this measurement.
	std::vector<uint64_t> fSeen;
	std::vector<size_t> fSet;
	uint64_t fCount;
};
