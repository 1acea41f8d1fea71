// A world of processes, ports and pid files for the roster's tracker, told
// as a story: no process runs, no clock ticks, and each step says what
// the sources would report of it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "linux/roster/tracker/TrackerHost.h"

// One process of the story, for as long as it lives: a pid that goes to a
// newcomer is another one.
struct Being {
	pid_t pid;
	uint64 startTime;
	std::string executable;
	std::string commandLine;
	std::string auxiliaryVector;
	pid_t parent;
	uid_t user;
	bool ended = false;
	bool holdsPort = true;
	// Which file it runs may not be read here, as root's is not by a
	// daemon of another user.
	bool unreadable = false;
};


class StoryWorld : public BPrivate::TrackerHost {
public:
	// What happens to the world; each returns the being it concerns.
	std::shared_ptr<Being> Start(pid_t pid, const std::string& executable,
		const std::string& commandLine, uid_t user);
	std::shared_ptr<Being> Fork(pid_t child, pid_t parent);
	void Exec(pid_t pid, const std::string& executable,
		const std::string& commandLine);
	// The being ends; the fact of its end, when it is followed.
	std::vector<BPrivate::Fact> End(pid_t pid);
	// The name of a port of the being's, made in the port folder.
	std::string MakePort(pid_t pid, uint64 startTime,
		const std::string& signature);
	void RemovePort(const std::string& file);
	// Writes the pid file: a pid, empty (being written) when 0, removed
	// when negative.
	void WritePidFile(const std::string& path, pid_t pid);
	void SetShortage(bool isShort) { fShortage = isShort; }
	// Whether a process can be followed until it ends.
	void SetFollowFails(bool fails) { fFollowFails = fails; }
	void Advance(bigtime_t time) { fNow += time; }
	// The processes new since the last look at all of them.
	std::vector<pid_t> NewProcesses();
	BPrivate::FileId IdOf(const std::string& path);
	std::shared_ptr<Being> Running(pid_t pid) const;

	std::vector<BPrivate::Notice>& Notices() { return fNotices; }
	// What was said of processes that run a line's executable as a user
	// that the line does not name.
	struct OtherUser {
		pid_t pid;
		std::string executable;
		uid_t user;
	};
	std::vector<OtherUser>& OtherUsersSaid() { return fOtherUsers; }
	// What was said of root's processes whose program may not be read,
	// under a name that a table program has.
	struct Unreadable {
		pid_t pid;
		std::string name;
	};
	std::vector<Unreadable>& UnreadablesSaid() { return fUnreadables; }
	// The pids said to be second servers, in order.
	std::vector<pid_t>& SecondsSaid() { return fSeconds; }
	// How many times ports were proven since the last call.
	int TakeProofRuns() { return std::exchange(fProofRuns, 0); }
	// How many times processes were opened or their executables read, the
	// work of a look, since the last call.
	int TakeLooks() { return std::exchange(fLooks, 0); }
	// The memory scope that the team was last bound with.
	std::optional<BPrivate::MemoryScope> BoundScope(team_id team) const;

	// What the name of a port made in the story says.
	BPrivate::PortName PortNameOf(const std::string& file) const;

	// TrackerHost
	uid_t User() override;
	std::shared_ptr<BPrivate::Candidate> Open(pid_t pid,
		std::optional<uint64> startTime, bool& shortage) override;
	bool ExecutableOf(pid_t pid, BPrivate::FileId& id, bool& hidden)
		override;
	std::optional<std::string> NameOf(pid_t pid) override;
	std::vector<pid_t> EveryProcess() override;
	std::optional<pid_t> ReadPidFile(const std::string& path) override;
	std::vector<BPrivate::PortProof> ProvePorts(
		const std::vector<std::string>& files) override;
	std::vector<BPrivate::ProvenPort> FindPorts(bool& shortage) override;
	bool IsPortOfEndedProcess(const std::string& file) override;
	bool IsVisibleSocket(const std::string& file) override;
	bool HasPortFile(const std::string& file) override;
	bool FollowApplication(
		const std::shared_ptr<BPrivate::Candidate>& process) override;
	bool FollowEnding(const std::shared_ptr<BPrivate::Candidate>& process)
		override;
	void Unfollow(const BPrivate::Candidate& process) override;
	team_id Bind(const std::shared_ptr<BPrivate::Candidate>& process,
		const std::shared_ptr<const BPrivate::SignatureTable::Entry>& entry)
		override;
	bool BindEnded(team_id team) override;
	void Ended(const BPrivate::Candidate& process) override;
	bigtime_t Now() override { return fNow; }
	void SayShortage(bool) override {}
	void SayOtherUser(const BPrivate::Candidate& process,
		const std::string& executable, uid_t user) override;
	void SayUnreadable(const BPrivate::Candidate& process,
		const std::string& name) override;
	void SaySecond(const BPrivate::Candidate& process,
		const std::string& signature, const std::string& executable)
		override;
	void Announce(const BPrivate::Notice& notice) override;

	// The processes followed until they end.
	size_t Followed() const { return fFollowed.size(); }
	std::vector<pid_t> RunningPids() const;

	struct PidFile {
		pid_t pid;
		bigtime_t written;
	};

private:
	struct Port {
		pid_t pid;
		uint64 startTime;
		std::string signature;
	};

	std::shared_ptr<BPrivate::Candidate> ViewOf(
		const std::shared_ptr<Being>& being) const;
	std::optional<BPrivate::ProvenPort> ProvePort(const std::string& file,
		bool& shortage);

	std::map<pid_t, std::shared_ptr<Being>> fRunning;
	std::map<std::string, BPrivate::FileId> fFiles;
	std::map<std::string, Port> fPorts;
	std::map<std::string, PidFile> fPidFiles;
	// In the order they were followed, so that ends come in that order.
	std::vector<std::weak_ptr<BPrivate::Candidate>> fFollowed;
	std::map<team_id, std::shared_ptr<BPrivate::Candidate>> fBound;
	std::map<team_id, BPrivate::MemoryScope> fScopes;
	std::set<std::pair<pid_t, uint64>> fSeen;
	std::vector<BPrivate::Notice> fNotices;
	std::vector<OtherUser> fOtherUsers;
	std::vector<Unreadable> fUnreadables;
	std::vector<pid_t> fSeconds;
	bigtime_t fNow = 1000000;
	int fRuns = 0;
	int fProofRuns = 0;
	mutable int fLooks = 0;
	bool fShortage = false;
	bool fFollowFails = false;

	friend class BeingView;
};
