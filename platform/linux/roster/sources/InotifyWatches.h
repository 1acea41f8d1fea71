// Inotify watches by path, kept in step with what is wanted: a round adds
// what is wanted now, and at its end the watches that are no longer
// wanted go and those that now want fewer events are narrowed. Two paths
// to one file or folder share its watch, which then reports what either
// wants, with the names wanted in each.
#pragma once

#include <SupportDefs.h>

#include <map>
#include <set>
#include <string>

#include "linux/support/FileDescriptor.h"

namespace BPrivate {

class InotifyWatches {
public:
	explicit InotifyWatches(const FileDescriptor& inotify)
		: fInotify(inotify) {}

	void Begin();
	// Watches `path` for the events of `mask` (and its flags), with `name`
	// wanted there unless empty; false, errno set, when it cannot be had.
	// A path added again in the round costs no call when its watch already
	// has those events.
	bool Add(const std::string& path, uint32 mask, const std::string& name);
	void End();

	// The names wanted where the watch is; null for a watch of no path
	// wanted.
	const std::set<std::string>* NamesOf(int watch) const;

private:
	struct Watch {
		std::string path;
		uint32 mask = 0;     // what is wanted of it in this round
		uint32 applied = 0;  // what the kernel has been told
		std::set<std::string> names;
	};

	const FileDescriptor& fInotify;
	std::map<int, Watch> fWatches;
	// This round's: the watch of each path added, and the watches added.
	std::map<std::string, int> fPaths;
	std::map<int, Watch> fRound;
};

}
