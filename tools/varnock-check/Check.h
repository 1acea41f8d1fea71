// What varnock-check finds in the places the daemon would use: what each
// line of the signature table means, each problem that would keep the
// daemon from watching what the line names, and which running processes
// each line names now or would refuse, and why. The decisions are made
// here from what a CheckHost says of the host, through the platform's own
// table reader, trust and matching, so that they can be tried on a host
// made up.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

#include "linux/host/TrustedPath.h"
#include "linux/roster/adapters/MissingPidFiles.h"
#include "linux/roster/tracker/Candidate.h"
#include "linux/table/PidFile.h"
#include "linux/table/SignatureTable.h"

// What a path leads to, its links followed, for running it.
struct RunState {
	enum Kind {
		kMissing, kUnreachable, kNotPlainFile, kNotExecutable, kRunnable
	};

	Kind kind = kMissing;
	mode_t mode = 0;
	int error = 0;  // why one that is there cannot be reached
};


class CheckHost {
public:
	virtual ~CheckHost() = default;

	// TrustedPath::Open.
	virtual BPrivate::TrustedPath Open(const std::string& path,
		BPrivate::TrustedPath::Kind kind) = 0;
	// SignatureTable::Read of the file opened at `path`.
	virtual std::shared_ptr<const BPrivate::SignatureTable> ReadTable(
		const BPrivate::TrustedPath& file, const std::string& path,
		std::string& refusal) = 0;
	// PidFile::Read.
	virtual BPrivate::PidFile ReadPidFile(const std::string& path) = 0;
	// Whether this process's user may run what the path leads to.
	virtual RunState StateOf(const std::string& path) = 0;
	// The pids of every process there is, in their order; the process
	// that has one, null when none runs.
	virtual std::vector<pid_t> Pids() = 0;
	virtual std::shared_ptr<BPrivate::Candidate> OpenProcess(pid_t pid) = 0;
	virtual std::string UserName(uid_t user) = 0;
	// This process's effective user, whose view the daemon's would be.
	virtual uid_t User() = 0;
	// How long a process that started then (clock ticks after boot) has
	// run, and where its pid file seems to be (MissingPidFiles.h).
	virtual bigtime_t RunTime(uint64 startTime) = 0;
	virtual std::optional<BPrivate::FoundPidFile> FindPidFile(
		const std::vector<pid_t>& pids) = 0;
	// SignatureTable::InstancesWithTables.
	virtual std::vector<std::string> InstancesWithTables() = 0;
	// The text of a plain file; false, with errno's value in `error`
	// (ENOENT for none), when it cannot be read.
	virtual bool ReadText(const std::string& path, std::string& text,
		int& error) = 0;
};


// One line of the checker's output: a fact, or a problem that would keep
// the daemon from doing what the places say.
struct Finding {
	bool isProblem;
	std::string text;

	bool operator==(const Finding&) const = default;
	friend void PrintTo(const Finding& finding, std::ostream* out)
	{
		*out << (finding.isProblem ? "problem: " : "") << finding.text;
	}
};


// The places the daemon would use. Its limit is that of the file "limit"
// beside the table, which the example units read (VARNOCK_LIMIT=MB).
struct Places {
	std::string table;
	std::string script;
};


// The signature of the server that the daemon watches.
extern const char* const kServerSignature;
// The daemon's limit in megabytes when none is given.
extern const int kDefaultLimit;

std::vector<Finding> CheckPlaces(CheckHost& host, const Places& places);
