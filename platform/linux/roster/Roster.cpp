// The roster on Linux: lookups read the ports and the signature table;
// notices come from the application's RosterWatch.
#include <Roster.h>

#include <mutex>
#include <set>

#include "kit/Backend.h"
#include "linux/app/Services.h"
#include "linux/roster/adapters/AppLookup.h"
#include "linux/roster/adapters/TeamTable.h"
#include "linux/support/SayOnce.h"

using namespace BPrivate;

static const BRoster sRoster;
const BRoster* be_roster = &sRoster;


namespace BPrivate {

namespace {

// Says that no line of the table names the signature that an application
// which follows the notices asks for the first time and finds none of,
// where the table names others: a signature mistyped leaves it watching
// nothing. Later lookups may find none for a while (a server restarted
// that has yet to register), which says nothing of the table.
void
SayUnnamed(const char* signature, team_id found)
{
	static std::mutex& lock = *new std::mutex;
	static std::set<std::string>& asked = *new std::set<std::string>;
	{
		std::lock_guard<std::mutex> guard(lock);
		if (!asked.insert(signature).second)
			return;
	}
	std::shared_ptr<const SignatureTable> table = SignatureTable::Current();
	if (found != -1 || table->IsEmpty() || table->Names(signature))
		return;
	SayOnce(table->DescribeUnnamed(SignatureTable::Path(),
		signature) + ", and this application asks for " + signature);
}

}


team_id
TeamFor(const char* signature)
{

	// Where notices are followed, the lookup answers as they do.
	Services* services = Services::Current();
	if (services != nullptr) {
		std::lock_guard<std::recursive_mutex> guard(
			services->dispatcher.Lock());
		if (services->watch != nullptr) {
			team_id team = services->watch->TeamFor(signature);
			if (signature != nullptr)
				SayUnnamed(signature, team);
			return team;
		}
	}
	if (signature == nullptr)
		return -1;
	std::vector<RunningApp> apps = RunningApps();
	const RunningApp* first = FirstWithSignature(apps, signature);
	return first != nullptr ? TeamTable::Bind(first->process, first->entry)
		: -1;
}

}


team_id
BRoster::TeamFor(const char* signature) const
{
	return BPrivate::TeamFor(signature);
}


status_t
BRoster::StartWatching(BMessenger target, uint32 eventMask) const
{
	Services* services = Services::Current();
	if (services == nullptr)
		return B_NO_INIT;
	std::lock_guard<std::recursive_mutex> guard(services->dispatcher.Lock());
	if (services->watch == nullptr)
		services->watch = std::make_unique<RosterWatch>(services->dispatcher);
	services->watch->AddWatcher(target, eventMask);
	return B_OK;
}


status_t
BRoster::StopWatching(BMessenger target) const
{
	Services* services = Services::Current();
	if (services == nullptr || services->watch == nullptr)
		return B_BAD_VALUE;
	std::lock_guard<std::recursive_mutex> guard(services->dispatcher.Lock());
	services->watch->RemoveWatcher(target);
	// Nobody watches: no inotify, fanotify or scan left running.
	if (!services->watch->HasWatchers())
		services->watch.reset();
	return B_OK;
}
