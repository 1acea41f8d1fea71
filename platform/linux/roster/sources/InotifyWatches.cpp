#include "linux/roster/sources/InotifyWatches.h"

#include <errno.h>
#include <sys/inotify.h>

namespace BPrivate {

namespace {

// What a mask holds besides events.
const uint32 kFlags = IN_ONLYDIR | IN_DONT_FOLLOW;

}


void
InotifyWatches::Begin()
{
	fPaths.clear();
	fRound.clear();
}


bool
InotifyWatches::Add(const std::string& path, uint32 mask,
	const std::string& name)
{
	auto known = fPaths.find(path);
	if (known != fPaths.end() && (fRound[known->second].mask & mask) == mask) {
		if (!name.empty())
			fRound[known->second].names.insert(name);
		return true;
	}
	// Added to what the watch has, so that nothing another path of the same
	// file wants is lost meanwhile; narrowed at the end of the round.
	int watch = inotify_add_watch(fInotify.Get(), path.c_str(),
		mask | IN_MASK_ADD);
	if (watch < 0)
		return false;
	fPaths[path] = watch;
	Watch& added = fRound[watch];
	if (added.path.empty()) {
		added.path = path;
		auto before = fWatches.find(watch);
		if (before != fWatches.end())
			added.applied = before->second.applied;
	}
	added.mask |= mask;
	added.applied |= mask & ~kFlags;
	if (!name.empty())
		added.names.insert(name);
	return true;
}


void
InotifyWatches::End()
{
	for (auto& [watch, wanted] : fRound) {
		if (wanted.applied == (wanted.mask & ~kFlags))
			continue;
		// Fewer events than before: told afresh. A path that names another
		// file by now has changed where it is watched, and is followed
		// again at the next round; a watch it made meanwhile is none of
		// these unless another path wants it.
		int now = inotify_add_watch(fInotify.Get(), wanted.path.c_str(),
			wanted.mask);
		if (now == watch)
			wanted.applied = wanted.mask & ~kFlags;
		else if (now >= 0 && fRound.count(now) == 0 && fWatches.count(now) == 0)
			inotify_rm_watch(fInotify.Get(), now);
	}
	for (const auto& [watch, before] : fWatches) {
		// One whose file has gone is gone already; nothing is left to undo.
		if (fRound.count(watch) == 0)
			inotify_rm_watch(fInotify.Get(), watch);
	}
	fWatches = std::move(fRound);
	fRound.clear();
	fPaths.clear();
}


const std::set<std::string>*
InotifyWatches::NamesOf(int watch) const
{
	auto found = fWatches.find(watch);
	return found != fWatches.end() ? &found->second.names : nullptr;
}

}
