// What the host-independent part of the kit asks of a platform
// implementation (the simulated one or the Linux one).
#pragma once

#include <OS.h>

#include <condition_variable>
#include <functional>
#include <mutex>

class BApplication;
class BMessage;

namespace BPrivate {

// Called from the BApplication constructor once the queue exists: makes
// the application known to the roster under its signature.
void RegisterApplication(BApplication* app, const char* signature);
// Called from the BApplication destructor: no message arrives afterwards.
void UnregisterApplication(BApplication* app);

// Called each time the application's loop has taken a message, before its
// handler runs: what the handler writes to standard output may be held
// until MessageHandled.
void MessageTaken();
// Called each time the application's handler returns from a message: what
// it wrote to standard output is out by then.
void MessageHandled();

// Called with the queue's lock held while the queue is empty; returns once
// a message may have been posted (the lock held again). `arrived`, asked
// with the lock held, says whether one has.
void WaitForMessage(std::unique_lock<std::mutex>& lock,
	std::condition_variable& posted, const std::function<bool()>& arrived);

// Called once the messages of a flood from other teams have been taken:
// gives what the process has freed back to the system, where the host can.
void ReturnFreedMemory();

// The team this code runs in.
team_id CurrentTeam();
// The team of a running application with the signature, or -1: what
// BRoster::TeamFor answers.
team_id TeamFor(const char* signature);
// Whether the team is a running application that messages can reach.
bool IsRunningApplication(team_id team);
// Delivers a message to the application of another team.
status_t SendToTeam(team_id team, const BMessage& message);

}
