#include "Check.h"

#include <map>
#include <stdio.h>
#include <string.h>
#include <tuple>

#include "linux/process/Visibility.h"
#include "linux/roster/TableMatch.h"
#include "linux/support/CountedWords.h"

using namespace BPrivate;

const char* const kServerSignature = "application/x-vnd.Be-NETS";

namespace {

// How much of a command line is shown.
const size_t kShownLength = 200;


std::string
Mode(mode_t mode)
{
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
		unsigned char c = text[i];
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


std::string
LineOf(const SignatureTable::Entry& entry)
{
	return "line " + std::to_string(entry.line) + ": ";
}


// The folder that the path lies in.
std::string
FolderOf(const std::string& path)
{
	size_t slash = path.find_last_of('/');
	return slash == 0 || slash == std::string::npos ? std::string("/")
		: path.substr(0, slash);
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
			const std::vector<SignatureTable::Entry>& entries
				= table->Entries();
			std::vector<PidFile> pidFiles;
			for (const SignatureTable::Entry& entry : entries) {
				pidFiles.push_back(entry.pidFile.empty() ? PidFile()
					: fHost.ReadPidFile(entry.pidFile));
			}
			std::vector<std::vector<Seen>> seen = LookAtProcesses(*table,
				pidFiles);
			for (size_t i = 0; i < entries.size(); i++) {
				CheckEntry(entries[i], pidFiles[i]);
				if (seen[i].empty()) {
					Fact(LineOf(entries[i])
						+ "no running process runs its executable now");
				}
				TellEach(entries[i], seen[i]);
			}
			CheckServerNamed(*table);
		}
		Fact("Netscript: " + fPlaces.script);
		CheckScript();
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
		Fact(line + "signature " + entry.signature);
		Fact(line + "executable " + entry.executable);
		if (entry.pattern != nullptr) {
			Fact(line + "its command line must match the pattern "
				+ entry.pattern->Text());
		} else if (!entry.pidFile.empty())
			Fact(line + "the process its pid file names: " + entry.pidFile);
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

		CheckExecutable(entry);
		if (!entry.pidFile.empty())
			CheckPidFile(entry, pidFile);
	}

	void CheckExecutable(const SignatureTable::Entry& entry)
	{
		RunState state = fHost.StateOf(entry.executable);
		switch (state.kind) {
			case RunState::kMissing:
				Problem(SignatureTable::DescribeMissing(fPlaces.table, entry));
				break;
			case RunState::kUnreachable:
				Problem(LineOf(entry) + "the executable " + entry.executable
					+ " cannot be reached: " + strerror(state.error));
				break;
			case RunState::kNotPlainFile:
				Problem(LineOf(entry) + "the executable " + entry.executable
					+ " is not a plain file");
				break;
			case RunState::kNotExecutable:
				Problem(LineOf(entry) + "the executable " + entry.executable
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
			std::string folder = FolderOf(entry.pidFile);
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
		if (owner != 0 && !IsVisibleUser(owner, entry.users)) {
			Problem(file.file.Describe("the pid file", fHost.User())
				+ "; it is ignored");
			return;
		}
		switch (file.state) {
			case PidFile::kNone:
				Problem(line + "the pid file " + entry.pidFile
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
		pid_t pid;
		uint64 startTime;
		uid_t user;
		std::string commandLine;
		bool taken;  // the line names it; then the verdict is decided last
		bool isProblem;
		std::string verdict;
	};

	// What each line makes of the processes that run its executable, in
	// the order of the table's lines.
	std::vector<std::vector<Seen>> LookAtProcesses(
		const SignatureTable& table, const std::vector<PidFile>& pidFiles)
	{
		const std::vector<SignatureTable::Entry>& entries = table.Entries();
		std::vector<std::vector<Seen>> seen(entries.size());
		// Each line alone, to tell what that line makes of a process that
		// the whole table gives another line or none.
		std::vector<SignatureTable> alone;
		for (const SignatureTable::Entry& entry : entries)
			alone.emplace_back(std::vector<SignatureTable::Entry>{entry});

		for (pid_t pid : fHost.Pids()) {
			// Held only while it is looked at: a host may run more
			// processes than this one may hold descriptors.
			std::shared_ptr<ProcessView> process = fHost.OpenProcess(pid);
			if (process == nullptr)
				continue;
			const SignatureTable::Entry* matched = nullptr;
			TableMatch whole = MatchTable(*process, table, matched);
			ProcessIds ids;
			if (whole == kNotNamed || !process->ReadIds(ids))
				continue;
			for (size_t i = 0; i < entries.size(); i++) {
				const SignatureTable::Entry* own = nullptr;
				TableMatch match = MatchTable(*process, alone[i], own);
				if (match == kNotNamed)
					continue;
				Seen one{process->Pid(), process->StartTime(),
					ids.effectiveUid, process->CommandLine(), false, false,
					std::string()};
				if (whole == kTableApp && matched == &entries[i])
					one.taken = true;
				else if (whole == kTableApp) {
					one.verdict = "is not watched by this line: line "
						+ std::to_string(matched->line) + " takes it";
				} else if (match == kTableApp || match == kNotYetKnown) {
					one.verdict = "is not decided yet: its command line or a "
						"pid file cannot be read yet";
				} else if (match == kOtherUser) {
					uid_t user = IsVisibleUser(ids.effectiveUid,
						entries[i].users) ? ids.uid : ids.effectiveUid;
					std::string name = fHost.UserName(user);
					one.verdict = "is not watched: it runs as user " + name
						+ ", which the line does not name (user=" + name + ")";
					one.isProblem = true;
				} else if (match == kForkedChild) {
					std::shared_ptr<ProcessView> parent;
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
				const Seen*& first = firsts[entries[i].signature];
				if (first == nullptr || NamedBefore(application.startTime,
						application.pid, first->startTime, first->pid))
					first = &application;
			}
		}
		for (size_t i = 0; i < entries.size(); i++) {
			for (Seen& application : seen[i]) {
				if (!application.taken)
					continue;
				const Seen* first = firsts[entries[i].signature];
				const std::string& signature = entries[i].signature;
				if (first != &application) {
					application.verdict = "is not watched: pid "
						+ std::to_string(first->pid) + " started first as "
						+ signature;
				} else if (signature == kServerSignature)
					application.verdict = "is watched: it is the server";
				else
					application.verdict = "is " + signature;
			}
		}
		return seen;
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
		fFindings.push_back(Finding{process.isProblem, LineOf(entry) + "pid "
			+ std::to_string(process.pid) + " (user "
			+ fHost.UserName(process.user) + ") " + process.verdict
			+ "; command: " + Printable(process.commandLine)});
	}

	// Why a line's pattern or pid file does not take a process that runs
	// its executable.
	std::string NotTaken(const SignatureTable::Entry& entry,
		const PidFile& file, const ProcessView& process,
		const ProcessIds& ids)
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
		if (!file.file.IsTrustedFor(ids.effectiveUid))
			return file.file.Describe("the pid file", ids.effectiveUid);
		return "the pid file " + entry.pidFile + " was written before it "
			"started";
	}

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

	CheckHost& fHost;
	const Places& fPlaces;
	std::vector<Finding> fFindings;
};

}


std::vector<Finding>
CheckPlaces(CheckHost& host, const Places& places)
{
	return Checker(host, places).Run();
}
