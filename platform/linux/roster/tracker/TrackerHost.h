// What the roster's tracker asks of the system it runs on: the user it
// runs as, processes by their pids, the proofs of ports, pid files, the
// following of processes until they end, the team ids handed out, the
// clock, and where notices and what is said go. The platform answers from
// the kernel (LinuxHost.h); tests from a story, without processes or a
// clock.
#pragma once

#include <OS.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux/roster/tracker/Facts.h"
#include "linux/roster/tracker/Candidate.h"
#include "linux/support/FileId.h"

namespace BPrivate {

// A port proven to be what its name says (PortFile.h).
struct ProvenPort {
	std::string file;
	std::string signature;
	std::shared_ptr<Candidate> owner;
};

// What the proof of a port file found.
struct PortProof {
	std::optional<ProvenPort> port;  // none when it is not proven
	bool shortage = false;  // not checked for want of descriptors
};

class TrackerHost {
public:
	virtual ~TrackerHost() = default;

	// The user that this process runs as, who sees the applications of its
	// own processes and root's (Visibility.h).
	virtual uid_t User() = 0;

	// The process that has the pid now, if it runs and, when a start time
	// is given, started then; otherwise null, with `shortage` set when it
	// was for want of descriptors.
	virtual std::shared_ptr<Candidate> Open(pid_t pid,
		std::optional<uint64> startTime, bool& shortage) = 0;
	// The file that the pid runs now, without holding the process: a hint
	// that rules most processes out cheaply. False when it cannot be told,
	// with `hidden` set when this process may not read it (another user's
	// process).
	virtual bool ExecutableOf(pid_t pid, FileId& id, bool& hidden) = 0;
	// The name that the pid runs under (ProcessName), a hint likewise.
	virtual std::optional<std::string> NameOf(pid_t pid) = 0;
	// Every process there is; the next scan looks at those new since.
	virtual std::vector<pid_t> EveryProcess() = 0;
	// The pid that a pid file holds, if it holds one.
	virtual std::optional<pid_t> ReadPidFile(const std::string& path) = 0;

	// The proofs of the ports under these names in the port folder, in
	// their order: proven together, many cost about what one does.
	virtual std::vector<PortProof> ProvePorts(
		const std::vector<std::string>& files) = 0;
	// Every proven port in the folder.
	virtual std::vector<ProvenPort> FindPorts(bool& shortage) = 0;
	// Whether the file is the port of a process that ended before it could
	// be proven (PortFile::IsPortOfEndedProcess).
	virtual bool IsPortOfEndedProcess(const std::string& file) = 0;
	// Whether the file is a socket of a user seen here, whose process may
	// be waited for.
	virtual bool IsVisibleSocket(const std::string& file) = 0;
	virtual bool HasPortFile(const std::string& file) = 0;

	// Follows the process until it ends, which is then reported (kEnded)
	// with this very view; false when it cannot be, which for an
	// application is said. One process may be followed through two views:
	// as an application and as the holder of a port on its way out.
	virtual bool FollowApplication(const std::shared_ptr<Candidate>& process)
		= 0;
	virtual bool FollowEnding(const std::shared_ptr<Candidate>& process) = 0;
	// Stops following the process through this view.
	virtual void Unfollow(const Candidate& process) = 0;

	// The team ids handed out (TeamTable.h), each with the line its
	// application matched, null for that of a port.
	virtual team_id Bind(const std::shared_ptr<Candidate>& process,
		const std::shared_ptr<const SignatureTable::Entry>& entry) = 0;
	virtual bool BindEnded(team_id team) = 0;
	virtual void Ended(const Candidate& process) = 0;

	virtual bigtime_t Now() = 0;
	// Says once, until descriptors are had again, that applications are
	// missed for want of them.
	virtual void SayShortage(bool isShort) = 0;
	// Says that the process runs a line's executable as `user`, whom the
	// line does not name, and is left alone.
	virtual void SayOtherUser(const Candidate& process,
		const std::string& executable, uid_t user) = 0;
	// Says that root's process runs under `name`, which a table program
	// has, and that this process may not read which program it runs: it is
	// left alone.
	virtual void SayUnreadable(const Candidate& process,
		const std::string& name) = 0;
	// Says that the process runs a line's `executable` as another
	// application of the signature while one is announced already: a
	// second server.
	virtual void SaySecond(const Candidate& process,
		const std::string& signature, const std::string& executable) = 0;
	virtual void Announce(const Notice& notice) = 0;
};

}
