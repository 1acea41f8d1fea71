/*
 * Implements the kit's backend functions over one in-process Machine: registering an application
 * fills its table, team lookups and sends read that table, and a send is recorded as a delivery
 * instead of leaving the process. The functions share this state without a lock, so they rely on
 * running on one thread.
 */
#include "FakeBackend.h"

#include <stdio.h>
#include <stdlib.h>

#include "kit/Backend.h"

using Fake::Machine;

namespace {

Machine sMachine;

}


Machine&
Machine::Reset()
{
	// Assigns over the same object, so a reference taken before a reset stays valid and sees the
	// emptied machine.
	sMachine = Machine();
	return sMachine;
}


namespace BPrivate {

void
RegisterApplication(BApplication*, const char* signature)
{
	sMachine.applications[signature] = sMachine.currentTeam;
}


void
UnregisterApplication(BApplication*)
{
	// Matches by team, so an entry a test put under the current team goes too.
	std::erase_if(sMachine.applications, [](const auto& entry) {
		return entry.second == sMachine.currentTeam; });
}


void
MessageTaken()
{
}


void
MessageHandled()
{
}


void
WaitForMessage(std::unique_lock<std::mutex>&, std::condition_variable&,
	const std::function<bool()>&)
{
	// The tests run on one thread: nothing could ever fill the queue.
	fputs("FakeBackend: waiting on an empty queue for ever\n", stderr);
	abort();
}


void
ReturnFreedMemory()
{
	sMachine.memoryReturns++;
}


team_id
CurrentTeam()
{
	return sMachine.currentTeam;
}


team_id
TeamFor(const char* signature)
{
	auto found = sMachine.applications.find(signature);
	return found != sMachine.applications.end() ? found->second : -1;
}


bool
IsRunningApplication(team_id team)
{
	for (const auto& [signature, running] : sMachine.applications) {
		if (running == team)
			return true;
	}
	return false;
}


status_t
SendToTeam(team_id team, const BMessage& message)
{
	if (!IsRunningApplication(team))
		return B_BAD_PORT_ID;
	sMachine.deliveries.push_back(Fake::Delivery{team, message});
	return B_OK;
}

}
