#include "Check.h"

#include <algorithm>
#include <errno.h>
#include <map>
#include <optional>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <tuple>

#include "linux/process/Visibility.h"
#include "linux/roster/adapters/MissingPidFiles.h"
#include "linux/roster/tracker/TableMatch.h"
#include "linux/support/CountedWords.h"

using namespace BPrivate;

const char* const kServerSignature = "application/x-vnd.Be-NETS";
const int kDefaultLimit = 80;

namespace {

// How much of a command line is shown.
const size_t kShownLength = 200;


std::string
Mode(mode_t mode)
{
	// The mask drops the file type and keeps the set-id and sticky bits: 0100644 becomes "0644".
	char text[16];
	snprintf(text, sizeof(text), "%04o", (unsigned)(mode & 07777));
	return text;
}


// The text as it can be shown on one line: bytes other than printable
// ASCII as \xNN, and a long one cut short.
std::string
Printable(const std::string& text)
{
	std::string printable;
	for (size_t i = 0; i < text.size() && i < kShownLength; i++) {
		unsigned char c = static_cast<unsigned char>(text[i]);
		if (c >= 0x20 && c < 0x7f && c != '\\') {
			printable += char(c);
			continue;
		}
		char escape[5];
		snprintf(escape, sizeof(escape), "\\x%02x", c);
		printable += escape;
	}
	if (text.size() > kShownLength)
		printable += "...";
	return printable;
}


// The table's entries, which stay views of it.
std::vector<SignatureTable::Entry>
EntriesOf(const SignatureTable& table)
{
	SignatureTable::EntryList entries = table.Entries();
	return std::vector<SignatureTable::Entry>(entries.begin(), entries.end());
}


std::string
LineOf(const SignatureTable::Entry& entry)
{
	return "line " + std::to_string(entry.line) + ": ";
}


// The folder that the path lies in.
std::string
FolderOf(const std::string& path)
{
	// "/run/a.pid" gives "/run". "/a.pid", and a path without a slash, give "/".
	size_t slash = path.find_last_of('/');
	return slash == 0 || slash == std::string::npos ? std::string("/")
		: path.substr(0, slash);
}


// The value that the environment file's last assignment of `name` gives,
// as systemd reads the file: a line NAME=VALUE, blanks around the value
// and one pair of quotes around it dropped; lines starting with '#' or ';'
// are comments. False when none assigns it.
bool
AssignedIn(const std::string& text, const std::string& name,
	std::string& value)
{
	bool found = false;
	for (size_t start = 0; start < text.size();) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string line = text.substr(start, end - start);
		start = end + 1;
		size_t first = line.find_first_not_of(" \t\r");
		if (first == std::string::npos || line[first] == '#'
			|| line[first] == ';')
			continue;
		line = line.substr(first);
		size_t equals = line.find('=');
		if (equals == std::string::npos)
			continue;
		size_t keyEnd = line.find_last_not_of(" \t", equals - 1);
		if (keyEnd == std::string::npos
			|| line.substr(0, keyEnd + 1) != name)
			continue;
		std::string assigned = line.substr(equals + 1);
		size_t from = assigned.find_first_not_of(" \t");
		size_t to = assigned.find_last_not_of(" \t\r");
		assigned = from == std::string::npos ? std::string()
			: assigned.substr(from, to - from + 1);
		if (assigned.size() >= 2 && (assigned[0] == '"' || assigned[0] == '\'')
			&& assigned.back() == assigned[0])
			assigned = assigned.substr(1, assigned.size() - 2);
		value = assigned;
		found = true;
	}
	return found;
}


// Whether the daemon takes the text as its limit: a whole decimal number,
// with an optional sign, that is not negative. Its megabytes go to
// `megabytes`, at most 2147483647.
bool
IsLimit(const std::string& text, long long& megabytes)
{
	size_t digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
	if (text.size() <= digits
		|| text.find_first_not_of("0123456789", digits) != std::string::npos)
		return false;
	if (text[0] == '-' && text.find_first_not_of('0', 1) != std::string::npos)
		return false;
	megabytes = 0;
	for (size_t i = digits; i < text.size(); i++)
		megabytes = std::min(megabytes * 10 + (text[i] - '0'), 2147483647LL);
	return true;
}


class Checker {
public:
	Checker(CheckHost& host, const Places& places)
		: fHost(host), fPlaces(places) {}

	std::vector<Finding> Run()
	{
		Fact("the signature table: " + fPlaces.table);
		std::shared_ptr<const SignatureTable> table = CheckTable();
		if (table != nullptr) {
			const std::vector<SignatureTable::Entry> entries
				= EntriesOf(*table);
			std::vector<PidFile> pidFiles;
			for (const SignatureTable::Entry& entry : entries) {
				pidFiles.push_back(entry.pidFile.empty() ? PidFile()
					: fHost.ReadPidFile(std::string(entry.pidFile)));
			}
			std::vector<std::vector<Seen>> seen = LookAtProcesses(*table,
				pidFiles);
			for (size_t i = 0; i < entries.size(); i++) {
				CheckEntry(entries[i], pidFiles[i]);
				if (!entries[i].pidFile.empty())
					CheckPidFileMissing(entries[i], pidFiles[i], seen[i]);
				if (seen[i].empty()) {
					Fact(LineOf(entries[i])
						+ "no running process runs its executable now");
				}
				TellEach(entries[i], seen[i]);
				TellTrees(entries[i], seen[i]);
			}
			CheckServerNamed(*table);
		}
		Fact("Netscript: " + fPlaces.script);
		CheckScript();
		CheckLimit();
		return fFindings;
	}

private:
	void Fact(const std::string& text)
	{
		fFindings.push_back(Finding{false, text});
	}

	void Problem(const std::string& text)
	{
		fFindings.push_back(Finding{true, text});
	}

	// The table as the daemon would read it; null when it holds nothing
	// to look at.
	std::shared_ptr<const SignatureTable> CheckTable()
	{
		TrustedPath file = fHost.Open(fPlaces.table, TrustedPath::kPlainFile);
		std::string refusal;
		std::shared_ptr<const SignatureTable> table = fHost.ReadTable(file,
			fPlaces.table, refusal);
		if (!refusal.empty()) {
			Problem(refusal + "; it is ignored");
			return nullptr;
		}
		if (file.IsMissing()) {
			Problem("the signature table " + fPlaces.table + " does not "
				"exist, so no program of it is watched");
			std::vector<std::string> instances = fHost.InstancesWithTables();
			if (!instances.empty()) {
				Problem(SignatureTable::DescribeInstances(fPlaces.table,
					instances) + ": check one with VARNOCK_INSTANCE=NAME "
					"varnock-check");
			}
			return nullptr;
		}
		if (table == nullptr) {
			Problem("the signature table " + fPlaces.table + " cannot be "
				"read");
			return nullptr;
		}
		for (const std::string& problem : table->Problems())
			Problem(problem);
		return table;
	}

	void CheckEntry(const SignatureTable::Entry& entry, const PidFile& pidFile)
	{
		std::string line = LineOf(entry);
		Fact(line + "signature " + std::string(entry.signature));
		Fact(line + "executable " + std::string(entry.executable));
		if (entry.pattern != nullptr) {
			Fact(line + "its command line must match the pattern "
				+ entry.pattern->Text());
		} else if (!entry.pidFile.empty())
			Fact(line + "the process its pid file names: " + std::string(entry.pidFile));
		else
			Fact(line + "any process that runs the executable");
		std::string users = "root";
		if (fHost.User() != 0)
			users += ", " + fHost.UserName(fHost.User()) + " (this user)";
		for (uid_t user : entry.users) {
			if (user != 0 && user != fHost.User())
				users += ", " + fHost.UserName(user) + " (user=)";
		}
		Fact(line + "processes of these users count: " + users);
		Fact(line + (entry.memory == MemoryScope::kTree
			? "memory: the whole process tree's (memory=tree)"
			: "memory: the process's own (memory=process)"));
		std::string quit = SignatureTable::QuitSignalName(entry.quit);
		Fact(line + "the quit request: " + quit + (entry.quit == SIGTERM
			? " (unless quit= names another)" : " (quit=)"));

		CheckExecutable(entry);
		if (!entry.pidFile.empty())
			CheckPidFile(entry, pidFile);
	}

	void CheckExecutable(const SignatureTable::Entry& entry)
	{
		RunState state = fHost.StateOf(std::string(entry.executable));
		switch (state.kind) {
			case RunState::kMissing:
				Problem(SignatureTable::DescribeMissing(fPlaces.table, entry));
				break;
			case RunState::kUnreachable:
				Problem(LineOf(entry) + "the executable " + std::string(entry.executable)
					+ " cannot be reached: " + strerror(state.error));
				break;
			case RunState::kNotPlainFile:
				Problem(LineOf(entry) + "the executable " + std::string(entry.executable)
					+ " is not a plain file");
				break;
			case RunState::kNotExecutable:
				Problem(LineOf(entry) + "the executable " + std::string(entry.executable)
					+ " is not executable (mode " + Mode(state.mode) + ")");
				break;
			case RunState::kRunnable:
				break;
		}
	}

	void CheckPidFile(const SignatureTable::Entry& entry, const PidFile& file)
	{
		std::string line = LineOf(entry);
		std::string refusal = file.file.Describe("the pid file");
		if (!refusal.empty()) {
			Problem(refusal + "; it is ignored");
			return;
		}
		if (file.file.IsMissing()) {
			std::string folder = FolderOf(std::string(entry.pidFile));
			TrustedPath way = fHost.Open(folder, TrustedPath::kFolder);
			if (way.IsMissing()) {
				Problem(line + "the pid file's folder " + folder
					+ " does not exist");
			} else
				Fact(line + "the pid file does not exist now");
			return;
		}
		// Believed only for processes of its owner's, or root's where root
		// owns it all.
		uid_t owner = file.file.owner;
		if (owner != 0 && !IsVisibleUser(owner, fHost.User(), entry.users)) {
			Problem(file.file.Describe("the pid file", fHost.User())
				+ "; it is ignored");
			return;
		}
		switch (file.state) {
			case PidFile::kNone:
				Problem(line + "the pid file " + std::string(entry.pidFile)
					+ " holds no process id");
				break;
			case PidFile::kEmpty:
				Fact(line + "the pid file is empty now");
				break;
			case PidFile::kNamed:
				Fact(line + "the pid file names pid "
					+ std::to_string(file.pid));
				break;
		}
	}

	// A process that runs a line's executable, and what the line makes of
	// it.
	struct Seen {
		pid_t pid = 0;
		uint64 startTime = 0;
		uid_t user = 0;
		std::string commandLine;
		bool taken = false;  // the line names it; then the verdict is
		                     // decided last
		bool isProblem = false;
		std::string verdict;
		bool otherLine = false;  // another line takes it
		// A member of a tree of the line (kTreeMember): counted in its
		// root's memory when that root is the one watched.
		bool member = false;
		pid_t tree = 0;  // the application whose tree it is a member of
		// The processes it descends from, its parent first, for the
		// lines of a whole tree.
		std::vector<std::pair<pid_t, uint64>> ancestors;
	};

	// The processes it descends from, its parent first, as far as they
	// can be read.
	static std::vector<std::pair<pid_t, uint64>> AncestorsOf(
		const Candidate& process)
	{
		std::vector<std::pair<pid_t, uint64>> ancestors;
		std::shared_ptr<Candidate> parent;
		if (!process.ReadParent(&parent))
			return ancestors;
		while (parent != nullptr) {
			ancestors.emplace_back(parent->Pid(), parent->StartTime());
			std::shared_ptr<Candidate> next;
			if (!parent->ReadParent(&next))
				break;
			parent = next;
		}
		return ancestors;
	}

	// What each line makes of the processes that run its executable, in
	// the order of the table's lines.
	std::vector<std::vector<Seen>> LookAtProcesses(
		const SignatureTable& table, const std::vector<PidFile>& pidFiles)
	{
		const std::vector<SignatureTable::Entry> entries = EntriesOf(table);
		std::vector<std::vector<Seen>> seen(entries.size());
		// Each line alone, to tell what that line makes of a process that
		// the whole table gives another line or none.
		std::vector<SignatureTable> alone;
		for (const SignatureTable::Entry& entry : entries)
			alone.emplace_back(std::vector<SignatureTable::Entry>{entry});
		bool trees = false;
		for (const SignatureTable::Entry& entry : entries)
			trees = trees || entry.memory == MemoryScope::kTree;

		for (pid_t pid : fHost.Pids()) {
			// Held only while it is looked at: a host may run more
			// processes than this one may hold descriptors.
			std::shared_ptr<Candidate> process = fHost.OpenProcess(pid);
			if (process == nullptr)
				continue;
			std::optional<SignatureTable::Entry> matched;
			TableMatch whole = MatchTable(*process, table, fHost.User(),
				matched);
			UserIds ids;
			if (whole == kNotNamed || !process->ReadIds(ids))
				continue;
			std::vector<std::pair<pid_t, uint64>> ancestors;
			if (trees)
				ancestors = AncestorsOf(*process);
			for (size_t i = 0; i < entries.size(); i++) {
				std::optional<SignatureTable::Entry> own;
				TableMatch match = MatchTable(*process, alone[i], fHost.User(),
					own);
				if (match == kNotNamed)
					continue;
				Seen one;
				one.pid = process->Pid();
				one.startTime = process->StartTime();
				one.user = ids.effectiveUid;
				one.commandLine = process->CommandLine();
				one.ancestors = ancestors;
				bool wholeTakes = whole == kTableApp || whole == kTreeMember;
				if (wholeTakes && matched->line == entries[i].line) {
					one.taken = whole == kTableApp;
					one.member = whole == kTreeMember;
				} else if (wholeTakes) {
					one.otherLine = true;
					one.verdict = "is not watched by this line: line "
						+ std::to_string(matched->line) + " takes it";
				} else if (match == kTableApp || match == kTreeMember
					|| match == kNotYetKnown) {
					one.verdict = "is not decided yet: its command line or a "
						"pid file cannot be read yet";
				} else if (match == kOtherUser) {
					uid_t user = IsVisibleUser(ids.effectiveUid, fHost.User(),
						entries[i].users) ? ids.uid : ids.effectiveUid;
					std::string name = fHost.UserName(user);
					one.verdict = "is not watched: it runs as user " + name
						+ ", which the line does not name (user=" + name + ")";
					one.isProblem = true;
				} else if (match == kForkedChild) {
					std::shared_ptr<Candidate> parent;
					process->ReadParent(&parent);
					one.verdict = "is not watched: a forked child"
						+ (parent != nullptr
							? " of pid " + std::to_string(parent->Pid())
							: std::string())
						+ " that has run nothing new";
				} else {
					one.verdict = "is not watched: " + NotTaken(entries[i],
						pidFiles[i], *process, ids);
				}
				seen[i].push_back(std::move(one));
			}
		}

		// Of the applications of a signature, the roster names the one
		// that started first.
		std::map<std::string, const Seen*> firsts;
		for (size_t i = 0; i < entries.size(); i++) {
			for (const Seen& application : seen[i]) {
				if (!application.taken)
					continue;
				const Seen*& first = firsts[std::string(entries[i].signature)];
				if (first == nullptr || NamedBefore(application.startTime,
						application.pid, first->startTime, first->pid))
					first = &application;
			}
		}
		for (size_t i = 0; i < entries.size(); i++) {
			for (Seen& application : seen[i]) {
				if (!application.taken)
					continue;
				const Seen* first = firsts[std::string(entries[i].signature)];
				const std::string signature(entries[i].signature);
				if (first != &application) {
					application.verdict = "is not watched: pid "
						+ std::to_string(first->pid) + " started first as "
						+ signature;
				} else if (signature == kServerSignature)
					application.verdict = "is watched: it is the server";
				else
					application.verdict = "is " + signature;
				if (first == &application
					&& entries[i].memory == MemoryScope::kTree)
					TakeMembers(application, seen[i]);
			}
			// A member of a tree that is not watched is no more watched
			// than its root.
			const Seen* first = firsts[std::string(entries[i].signature)];
			for (Seen& member : seen[i]) {
				if (member.member && member.tree == 0)
					member.verdict = first != nullptr ? "is not watched: pid "
						+ std::to_string(first->pid) + " started first as "
						+ std::string(entries[i].signature)
						: "is not watched: a member of a tree (memory=tree)";
			}
		}
		return seen;
	}

	// The processes of a line that descend from its application, whatever
	// their user, are members of its tree, counted in its memory.
	static void TakeMembers(const Seen& root, std::vector<Seen>& seen)
	{
		std::pair<pid_t, uint64> id(root.pid, root.startTime);
		for (Seen& member : seen) {
			if (member.taken || member.otherLine
				|| std::find(member.ancestors.begin(), member.ancestors.end(),
					id) == member.ancestors.end())
				continue;
			member.verdict = "is counted: a member of pid "
				+ std::to_string(root.pid) + "'s tree (memory=tree)";
			member.isProblem = false;
			member.tree = root.pid;
		}
	}

	// A pid file that does not exist while the line's program has run the
	// grace period, as the daemon says it.
	void CheckPidFileMissing(const SignatureTable::Entry& entry,
		const PidFile& file, const std::vector<Seen>& seen)
	{
		std::vector<ProgramRun> runs;
		std::vector<pid_t> pids;
		for (const Seen& process : seen) {
			runs.push_back(ProgramRun{process.pid,
				fHost.RunTime(process.startTime)});
			pids.push_back(process.pid);
		}
		MissingPidFileVerdict verdict = JudgeMissingPidFile(!file.file.IsMissing(), runs);
		if (verdict.kind == MissingPidFileVerdict::kSay) {
			Problem(DescribeMissingPidFile(fPlaces.table, entry, verdict.pid,
				fHost.FindPidFile(pids)));
		}
	}

	// The processes of a line, each said in full but those of a user that
	// the line says the same of as of one said before: those are counted,
	// and the count said after them, so that a thousand copies make two
	// lines.
	void TellEach(const SignatureTable::Entry& entry,
		const std::vector<Seen>& processes)
	{
		struct Like {
			uid_t user;
			bool isProblem;
			std::string verdict;
			size_t more = 0;
		};
		std::vector<Like> kinds;
		std::map<std::tuple<uid_t, bool, std::string>, size_t> known;
		for (const Seen& process : processes) {
			auto [found, added] = known.try_emplace(std::tuple(process.user,
				process.isProblem, process.verdict), kinds.size());
			if (added) {
				kinds.push_back(Like{process.user, process.isProblem,
					process.verdict});
				Tell(entry, process);
			} else
				kinds[found->second].more++;
		}
		for (const Like& kind : kinds) {
			if (kind.more == 0)
				continue;
			fFindings.push_back(Finding{kind.isProblem, LineOf(entry)
				+ CountedWords::CountLine(kind.more, "(user "
					+ fHost.UserName(kind.user) + ") " + kind.verdict)});
		}
	}

	void Tell(const SignatureTable::Entry& entry, const Seen& process)
	{
		// The command line is text from another process, so it goes through Printable to keep the
		// finding on one line.
		fFindings.push_back(Finding{process.isProblem, LineOf(entry) + "pid "
			+ std::to_string(process.pid) + " (user "
			+ fHost.UserName(process.user) + ") " + process.verdict
			+ "; command: " + Printable(process.commandLine)});
	}

	// How many members each tree of the line has, besides its root.
	void TellTrees(const SignatureTable::Entry& entry,
		const std::vector<Seen>& seen)
	{
		for (const Seen& root : seen) {
			size_t members = 0;
			for (const Seen& member : seen)
				members += member.tree == root.pid && root.taken ? 1 : 0;
			if (members == 0)
				continue;
			Fact(LineOf(entry) + "pid " + std::to_string(root.pid)
				+ "'s tree: it and " + std::to_string(members)
				+ (members == 1 ? " member that runs" : " members that run")
				+ " its executable, counted as one team");
		}
	}

	// Why a line's pattern or pid file does not take a process that runs
	// its executable.
	std::string NotTaken(const SignatureTable::Entry& entry,
		const PidFile& file, const Candidate& process,
		const UserIds& ids)
	{
		if (entry.pattern != nullptr)
			return "its command line does not match the pattern";
		if (entry.pidFile.empty())
			return "it cannot be read";
		if (file.state == PidFile::kNone)
			return "the pid file names no process";
		if (file.state == PidFile::kEmpty)
			return "the pid file is empty";
		if (file.pid != process.Pid())
			return "the pid file names pid " + std::to_string(file.pid);
		std::optional<uid_t> user = SoleUser(ids);
		if (!user) {
			return "the pid file names it, but its user ids are not all one "
				"user's (real " + std::to_string(ids.uid) + ", effective "
				+ std::to_string(ids.effectiveUid) + ", saved "
				+ std::to_string(ids.savedUid) + ")";
		}
		if (!file.file.IsTrustedFor(*user))
			return file.file.Describe("the pid file", *user);
		return "the pid file " + std::string(entry.pidFile) + " was written before it "
			"started";
	}

	// One line with the signature is enough, whether or not the server is running.
	void CheckServerNamed(const SignatureTable& table)
	{
		for (const SignatureTable::Entry& entry : table.Entries()) {
			if (entry.signature == kServerSignature)
				return;
		}
		Problem(std::string("no line names ") + kServerSignature
			+ ", the server that the daemon watches");
	}

	void CheckScript()
	{
		TrustedPath file = fHost.Open(fPlaces.script, TrustedPath::kPlainFile);
		// Tested before the refusal, so that an absent script is reported as missing; the mode is
		// looked at only once the file is there and accepted.
		if (file.IsMissing()) {
			Problem("the script " + file.path + " is missing; nothing is run");
			return;
		}
		std::string refusal = file.Describe("the script", fHost.User());
		if (!refusal.empty()) {
			Problem(refusal + "; it is refused, and nothing is run");
			return;
		}
		RunState state = fHost.StateOf(fPlaces.script);
		if (state.kind == RunState::kNotExecutable) {
			Problem("the script " + file.path + " is not executable (mode "
				+ Mode(state.mode) + "); the shell cannot run it");
		}
	}

	// The limit that the example units give the daemon, from the file
	// "limit" beside the table.
	void CheckLimit()
	{
		std::string path = FolderOf(fPlaces.table) + "/limit";
		std::string text;
		int error = 0;
		if (!fHost.ReadText(path, text, error)) {
			if (error != ENOENT) {
				Problem("the limit file " + path + " cannot be read: "
					+ strerror(error) + "; the unit would not start");
				return;
			}
			Fact("limit: " + std::to_string(kDefaultLimit) + " MB, the "
				"default: there is no " + path + " (VARNOCK_LIMIT=MB) for "
				"the unit to read");
			return;
		}
		std::string value;
		if (!AssignedIn(text, "VARNOCK_LIMIT", value)) {
			Fact("limit: " + std::to_string(kDefaultLimit) + " MB, the "
				"default: " + path + " does not set VARNOCK_LIMIT");
			return;
		}
		long long megabytes = 0;
		if (!IsLimit(value, megabytes)) {
			Problem("the limit file " + path + " sets VARNOCK_LIMIT to \""
				+ Printable(value) + "\", which is no whole number of "
				"megabytes: the daemon would print its usage and exit with "
				"status 2");
			return;
		}
		Fact("limit: " + std::to_string(megabytes) + " MB, from " + path
			+ " (VARNOCK_LIMIT)");
	}

	CheckHost& fHost;
	const Places& fPlaces;
	std::vector<Finding> fFindings;
};

}


std::vector<Finding>
CheckPlaces(CheckHost& host, const Places& places)
{
	// A new Checker for each call, so findings do not carry over from an earlier one.
	return Checker(host, places).Run();
}
