// The Application Kit services that the simulated world provides.
#include <MessageRunner.h>
#include <Roster.h>

#include "../kit/Backend.h"
#include "SimWorld.h"

using Sim::World;

static const BRoster sRoster;
const BRoster* be_roster = &sRoster;


namespace BPrivate {

void
RegisterApplication(BApplication* app, const char* signature)
{
	World::Get().RegisterApplication(app, signature);
}


void
UnregisterApplication(BApplication*)
{
	World::Get().UnregisterApplication();
}


void
MessageTaken()
{
	// Standard output is the stream's own here: nothing is held.
}


void
MessageHandled()
{
	// Standard output is the stream's own here: it goes out at each flush.
}


void
WaitForMessage(std::unique_lock<std::mutex>& lock, std::condition_variable&,
	const std::function<bool()>&)
{
	// Single-threaded: nothing can post while we wait, so time moves on to
	// the next event instead.
	lock.unlock();
	World::Get().WaitForEvent();
	lock.lock();
}


void
ReturnFreedMemory()
{
}


team_id
CurrentTeam()
{
	return World::Get().ApplicationTeam();
}


team_id
TeamFor(const char* signature)
{
	return World::Get().TeamFor(signature);
}


bool
IsRunningApplication(team_id team)
{
	return World::Get().IsApplication(team);
}


status_t
SendToTeam(team_id team, const BMessage& message)
{
	return World::Get().Deliver(team, message);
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
	World::Get().StartWatching(target, eventMask);
	return B_OK;
}


status_t
BRoster::StopWatching(BMessenger target) const
{
	World::Get().StopWatching(target);
	return B_OK;
}


BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message,
	bigtime_t interval, int32 count)
	:
	fToken(message != NULL
		? World::Get().StartRunner(target, *message, interval, count) : -1)
{
}


BMessageRunner::~BMessageRunner()
{
	if (fToken > 0)
		World::Get().StopRunner(fToken);
}


status_t
BMessageRunner::InitCheck() const
{
	return fToken > 0 ? B_OK : B_BAD_VALUE;
}
