// The roster's tracker on Linux: processes held by their descriptors and
// read from /proc, ports proven in the port folder (PortFile.h), pid files
// (PidFile.h), the process-wide team table (TeamTable.h), and the end of
// each followed process reported when its descriptor says so.
#pragma once

#include <functional>
#include <map>

#include "linux/loop/Dispatcher.h"
#include "linux/process/Process.h"
#include "linux/roster/sources/ProcScan.h"
#include "linux/roster/adapters/RosterWords.h"
#include "linux/roster/tracker/TrackerHost.h"

namespace BPrivate {

class LinuxHost : public TrackerHost {
public:
	typedef std::function<void(const Fact& fact)> EndHandler;
	typedef std::function<void(const Notice& notice)> Announcer;

	// The handlers run on the platform thread with the dispatcher's lock
	// held; `portFolder` is the folder the application checked.
	LinuxHost(Dispatcher& dispatcher, int portFolder, ProcScan& scan,
		EndHandler onEnd, Announcer announce);
	~LinuxHost() override;

	// Follows no process any more: no end is reported from then on.
	void StopFollowing();

	uid_t User() override;
	std::shared_ptr<Candidate> Open(pid_t pid,
		std::optional<uint64> startTime, bool& shortage) override;
	bool ExecutableOf(pid_t pid, FileId& id, bool& hidden) override;
	std::optional<std::string> NameOf(pid_t pid) override;
	std::vector<pid_t> EveryProcess() override;
	std::optional<pid_t> ReadPidFile(const std::string& path) override;

	std::vector<PortProof> ProvePorts(const std::vector<std::string>& files)
		override;
	std::vector<ProvenPort> FindPorts(bool& shortage) override;
	bool IsPortOfEndedProcess(const std::string& file) override;
	bool IsVisibleSocket(const std::string& file) override;
	bool HasPortFile(const std::string& file) override;

	bool FollowApplication(const std::shared_ptr<Candidate>& process)
		override;
	bool FollowEnding(const std::shared_ptr<Candidate>& process) override;
	void Unfollow(const Candidate& process) override;

	team_id Bind(const std::shared_ptr<Candidate>& process,
		const std::shared_ptr<const SignatureTable::Entry>& entry) override;
	bool BindEnded(team_id team) override;
	void Ended(const Candidate& process) override;

	bigtime_t Now() override;
	void SayShortage(bool isShort) override;
	void SayOtherUser(const Candidate& process,
		const std::string& executable, uid_t user) override;
	void SayUnreadable(const Candidate& process, const std::string& name)
		override;
	void SaySecond(const Candidate& process, const std::string& signature,
		const std::string& executable) override;
	void Announce(const Notice& notice) override;

private:
	bool Follow(const std::shared_ptr<Candidate>& process);

	Dispatcher& fDispatcher;
	int fPortFolder;
	ProcScan& fScan;
	EndHandler fOnEnd;
	Announcer fAnnounce;
	RosterWords fWords;
	// The end of each followed process, by the view it is followed
	// through.
	std::map<const Candidate*, Dispatcher::Source> fEnds;
	// The end of each process whose application quit while it still ran,
	// which the team table is told of then: by its pid, through the view
	// it last quit in.
	struct QuitEnd {
		const Process* process;
		Dispatcher::Source source;
	};
	std::map<pid_t, QuitEnd> fQuitEnds;
};

}
