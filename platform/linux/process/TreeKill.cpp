#include "linux/process/TreeKill.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <time.h>

#include "linux/process/GroupKill.h"
#include "linux/process/Proc.h"
#include "linux/support/Warn.h"

namespace BPrivate {

namespace {

// How many looks a kill makes at most. Members that cannot be stopped
// (another user's, to a daemon that is not root, or one whose tracer takes
// the stop back) may fork faster than a look ends: after these, all those
// found are killed all the same.
const int kStopRounds = 64;
// The pause after a look that found no new member while some had not
// stopped yet, for the stops to take hold.
const long kStopPause = 1000000;
// How long the members have to end once killed, in milliseconds.
const int kKillWait = 1000;


int64_t
Milliseconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}


// Waits for the processes to end, for at most kKillWait; those that still
// run afterwards.
std::vector<pid_t>
StillRunning(const std::vector<std::shared_ptr<Process>>& processes)
{
	std::vector<pollfd> waits;
	for (const std::shared_ptr<Process>& process : processes)
		waits.push_back(pollfd{process->Descriptor(), POLLIN, 0});
	int64_t deadline = Milliseconds() + kKillWait;
	while (!waits.empty()) {
		int64_t left = deadline - Milliseconds();
		int ready = poll(waits.data(), waits.size(),
			static_cast<int>(left > 0 ? left : 0));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			break;
		std::erase_if(waits, [](const pollfd& wait) {
			return wait.revents != 0;
		});
	}
	std::vector<pid_t> running;
	if (waits.empty())
		return running;
	for (const std::shared_ptr<Process>& process : processes) {
		if (!process->HasEnded())
			running.push_back(process->Pid());
	}
	return running;
}

}


TreeKill::TreeKill(const std::shared_ptr<Process>& root,
	TreeMembers::Source source)
	:
	fRoot(root),
	fTree(source),
	fGroup(GroupVerdict::kNoGroup)
{
	fTree.Begin(root);
}


bool
TreeKill::Look()
{
	// Members that had all stopped before the look began have every child
	// they will make listed in it: a fork under way ends before the stop.
	bool stopped = true;
	for (const std::shared_ptr<Process>& member : fTree.Members()) {
		// One that cannot be read has ended.
		StatLine stat;
		if (member->ReadStat(stat) && stat.state != 'T' && stat.state != 't') {
			stopped = false;
			break;
		}
	}
	size_t before = fTree.Members().size();
	// One that cannot be stopped (another user's, to a daemon that is not
	// root) is not asked again.
	fTree.Grow([](const Process& member) { member.Signal(SIGSTOP); });
	return fTree.Members().size() != before || !stopped;
}


status_t
TreeKill::Kill()
{
	std::vector<std::shared_ptr<Process>> killed = fTree.Members();
	fGroup = KillGroup(*fRoot, fTree.Members(), killed);
	status_t result = B_OK;
	if (fGroup != GroupVerdict::kWhole) {
		result = fRoot->Signal(SIGKILL);
		// A member that has ended meanwhile needs none.
		for (const std::shared_ptr<Process>& member : killed) {
			if (member != fRoot)
				member->Signal(SIGKILL);
		}
		if (result != B_OK && fRoot->HasEnded())
			result = B_OK;
	}

	std::vector<pid_t> running = StillRunning(killed);
	if (!running.empty()) {
		std::string pids;
		// A character, then the number: GCC 12 at -O3 takes " " + number
		// for an overlapping copy (-Wrestrict).
		for (pid_t pid : running) {
			pids += ' ';
			pids += std::to_string(pid);
		}
		Warn("processes of the tree of pid " + std::to_string(fRoot->Pid())
			+ " still run after its kill:" + pids);
	}
	return result;
}


status_t
KillTree(const std::shared_ptr<Process>& root)
{
	TreeKill kill(root);
	for (int round = 0; round < kStopRounds; round++) {
		size_t found = kill.Members().size();
		if (!kill.Look())
			break;
		if (kill.Members().size() == found) {
			timespec pause = {0, kStopPause};
			nanosleep(&pause, nullptr);
		}
	}
	return kill.Kill();
}

}
