// The checker's decisions on a made-up host: a table, a Netscript and pid
// files that are what each case says, and processes from a story.
#include <gtest/gtest.h>

#include <algorithm>
#include <errno.h>
#include <functional>
#include <map>
#include <unistd.h>

#include "Check.h"
#include "linux/process/Proc.h"
#include "linux/roster/adapters/MissingPidFiles.h"
#include "linux/roster/tracker/TableMatch.h"
#include "linux/roster/tracker/Tracker.h"
#include "../roster/StoryWorld.h"

using namespace BPrivate;

namespace {

// Runs CheckPlaces on a host made of maps and a StoryWorld, and compares the findings it returns,
// word for word, with those each case expects. A case first fills a fresh MadeUpHost with a table
// text, files, pid files and processes; CheckPlaces then asks for them through the host's virtual
// methods. One test keeps only the problems, one only the lines about processes, and others look
// at the facts and the limit. The last also gives the same table to a Tracker and to TableAppOf,
// to see that they agree with the checker.
const std::string kTable = "/vol/beos/etc/app_signatures";
const std::string kScript = "/vol/beos/system/boot/Netscript";
const std::string kServer = "/srv/server";
const std::string kPidFile = "/run/svc/svc.pid";
// The stories' other user. Tests that need it to differ from the user running them skip themselves
// when it does not.
const uid_t kNobody = 65534;


// What TrustedPath::Open finds at a path: trusted for root, and for
// `owner` when another user owns `ownerPlace`; or refused, for the
// culprit's fault; or missing.
struct FileSpec {
	uid_t owner = 0;
	std::string ownerPlace;
	std::string culprit;
	std::string fault;
	int error = 0;

	// The path is not part of the spec but comes with the question, so one spec, such as
	// kMissingSpec, can answer for whatever path is asked for.
	TrustedPath At(const std::string& path) const
	{
		TrustedPath file;
		file.path = path;
		file.owner = owner;
		file.ownerPlace = ownerPlace;
		file.culprit = culprit;
		file.fault = fault;
		file.error = error;
		return file;
	}
};


// Missing is told from refused by the error alone: the culprit and the fault stay empty.
const FileSpec kMissingSpec{0, "", "", "", ENOENT};


// For an owner other than root, ownerPlace says which part of the path is that user's: the file
// itself, or a folder above it. Trusted(4242, "/run/svc") for a pid file makes the checker say
// that it lies in /run/svc, which belongs to uid 4242.
FileSpec
Trusted(uid_t owner = 0, const std::string& ownerPlace = std::string())
{
	return FileSpec{owner, ownerPlace, "", "", 0};
}


// The culprit may be a folder above the file; the checker's text then says that the file "lies in"
// it.
FileSpec
Refused(const std::string& culprit, const std::string& fault)
{
	return FileSpec{0, "", culprit, fault, 0};
}


// What PidFile::Read finds.
struct PidSpec {
	PidFile::State state;
	pid_t pid;
	FileSpec file;
};


PidSpec
Names(pid_t pid, FileSpec file = Trusted())
{
	return PidSpec{PidFile::kNamed, pid, file};
}


// Made-up names, the same for the host and for the expected texts, so that no result depends on
// the machine's user database. Uid 1000 is "user1000".
std::string
NameOf(uid_t user)
{
	return user == 0 ? "root" : user == kNobody ? "nobody"
		: "user" + std::to_string(user);
}


// A host whose paths lead where the case says: to nothing, unless named
// in `files` (what TrustedPath::Open finds) and `states` (what running it
// would find); its processes are those of the story.
class MadeUpHost : public CheckHost {
public:
	// The state in which a good table gives no problem: the table and the script are trusted, and
	// the script and the server can be run. A case then removes or replaces just what it is about.
	MadeUpHost()
	{
		files[kTable] = Trusted();
		files[kScript] = Trusted();
		states[kScript] = RunState{RunState::kRunnable, 0755};
		states[kServer] = RunState{RunState::kRunnable, 0755};
		world.IdOf(kServer);
	}

	// Paths are looked up as whole strings, and folders are not walked. A listed file does not
	// make its folder exist, nor the other way round, which is why cases add "/run/svc" by itself.
	TrustedPath Open(const std::string& path, TrustedPath::Kind) override
	{
		auto found = files.find(path);
		return found != files.end() ? found->second.At(path)
			: kMissingSpec.At(path);
	}

	std::shared_ptr<const SignatureTable> ReadTable(const TrustedPath& file,
		const std::string& path, std::string& refusal) override
	{
		// A refused or missing file gives an empty table, not a null one. The cases without a
		// table leave tableText filled, and this condition is what keeps it from being parsed.
		refusal = file.Describe("the signature table", User());
		auto table = std::make_shared<SignatureTable>();
		if (refusal.empty() && file.IsTrusted())
			table->Parse(tableText, path);
		return table;
	}

	PidFile ReadPidFile(const std::string& path) override
	{
		// Only the map is asked, never the world: a pid file that a story writes with WritePidFile
		// is unknown here until the story also puts it in pidFiles. For an unlisted path the state
		// keeps its default and the file says ENOENT.
		PidFile file;
		auto found = pidFiles.find(path);
		if (found == pidFiles.end()) {
			file.file = kMissingSpec.At(path);
			return file;
		}
		file.state = found->second.state;
		file.pid = found->second.pid;
		file.file = found->second.file.At(path);
		return file;
	}

	RunState StateOf(const std::string& path) override
	{
		// An unlisted path gets a default RunState, which the checker words as "does not exist";
		// the case of the missing executable rests on this.
		auto found = states.find(path);
		return found != states.end() ? found->second : RunState();
	}

	std::vector<pid_t> Pids() override { return world.RunningPids(); }

	std::shared_ptr<Candidate> OpenProcess(pid_t pid) override
	{
		bool shortage = false;
		return world.Open(pid, std::nullopt, shortage);
	}

	std::string UserName(uid_t user) override { return NameOf(user); }
	// The real user of the test run, so expected texts must be built with geteuid() and NameOf
	// rather than with a fixed name.
	uid_t User() override { return geteuid(); }
	std::vector<std::string> InstancesWithTables() override
	{
		return instances;
	}
	// Every story's process has run `runTime`.
	bigtime_t RunTime(uint64) override { return runTime; }
	// The first of the pids that `foundPidFiles` has a file for.
	std::optional<FoundPidFile> FindPidFile(
		const std::vector<pid_t>& pids) override
	{
		for (pid_t pid : pids) {
			auto found = foundPidFiles.find(pid);
			if (found != foundPidFiles.end())
				return FoundPidFile{found->second, pid};
		}
		return std::nullopt;
	}

	bool ReadText(const std::string& path, std::string& text,
		int& error) override
	{
		// No entry means ENOENT, an entry with an error fails with that error, and an entry with
		// error 0 gives its text. On failure the caller's text is left as it was.
		auto found = texts.find(path);
		if (found == texts.end()) {
			error = ENOENT;
			return false;
		}
		if (found->second.error != 0) {
			error = found->second.error;
			return false;
		}
		text = found->second.text;
		return true;
	}

	std::string tableText;
	std::map<std::string, FileSpec> files;
	std::map<std::string, RunState> states;
	std::map<std::string, PidSpec> pidFiles;
	struct Text {
		std::string text;
		int error;
	};
	std::map<std::string, Text> texts;  // what ReadText finds
	std::vector<std::string> instances;
	// One age for all processes of a case. At 0 they are younger than kPidFileGrace, so a missing
	// pid file is not held against them.
	bigtime_t runTime = 0;
	std::map<pid_t, std::string> foundPidFiles;
	StoryWorld world;
};


// The line that most cases build on. It has no newline, so that a case can add options before
// ending it.
const std::string kLine = "application/x-vnd.Be-NETS " + kServer;


// "line N: pid PID (user NAME) VERDICT; command: COMMAND", of this
// process's user unless another is given.
std::string
Seen(int line, pid_t pid, const std::string& verdict,
	const std::string& command, uid_t user = geteuid())
{
	return "line " + std::to_string(line) + ": pid " + std::to_string(pid)
		+ " (user " + NameOf(user) + ") " + verdict + "; command: " + command;
}

}


TEST(Check, SaysEachProblemInTheDaemonsWords)
{
	struct Case {
		const char* what;
		std::string table;
		std::function<void(MadeUpHost&)> setUp;
		std::vector<std::string> problems;  // all of them, in order
	};
	// Expected whenever the table is read but no usable line of it names the server, be it that
	// the line was skipped or that only others are listed.
	const std::string noServer = "no line names application/x-vnd.Be-NETS, "
		"the server that the daemon watches";
	const Case cases[] = {
		{"all is well", kLine + "\n", [](MadeUpHost&) {}, {}},
		{"no table", kLine + "\n", [](MadeUpHost& host) {
				// One problem only: a missing table is not also reported as a table without the
				// server's line.
				host.files.erase(kTable);
			}, {"the signature table " + kTable + " does not exist, so no "
				"program of it is watched"}},
		{"a table others may replace", kLine + "\n", [](MadeUpHost& host) {
				host.files[kTable] = Refused("/vol/beos/etc",
					"is writable by others without the sticky bit (mode "
					"0777)");
			}, {"the signature table " + kTable + " lies in /vol/beos/etc, "
				"which is writable by others without the sticky bit (mode "
				"0777); it is ignored"}},
		{"no table, but instances have theirs", kLine + "\n",
			[](MadeUpHost& host) {
				host.files.erase(kTable);
				host.instances = {"cache", "web"};
			}, {"the signature table " + kTable + " does not exist, so no "
				"program of it is watched", "the signature table " + kTable
				+ " does not exist, but the instances cache, web have tables "
				"of their own: check one with VARNOCK_INSTANCE=NAME "
				"varnock-check"}},
		{"no table, but an instance has one", kLine + "\n",
			[](MadeUpHost& host) {
				// A single instance takes the singular, "has a table of its own"; two are listed
				// with "have tables of their own".
				host.files.erase(kTable);
				host.instances = {"web"};
			}, {"the signature table " + kTable + " does not exist, so no "
				"program of it is watched", "the signature table " + kTable
				+ " does not exist, but the instance web has a table of its "
				"own: check one with VARNOCK_INSTANCE=NAME varnock-check"}},
		{"a line skipped", "application/x-vnd.lonely\n" + kLine + "\n",
			[](MadeUpHost&) {}, {kTable + ":1: not a \"signature "
				"absolute-path\" pair; line skipped"}},
		{"a pattern refused", kLine + " match=a+*\n", [](MadeUpHost&) {},
			{kTable + ":1: bad pattern: a repetition of a repetition (put "
				"the first in parentheses); line skipped", noServer}},
		{"another server's line only", "application/x-vnd.other " + kServer
			+ "\n", [](MadeUpHost&) {}, {noServer}},
		{"an option the pattern took in", kLine + " match=x pidfile=/run/x\n",
			[](MadeUpHost&) {}, {kTable + ":1: the pattern holds pidfile=, "
				"which is taken as part of it: options go before match=, "
				"whose pattern runs to the end of the line (write [p]idfile= "
				"if the pattern means the text)"}},
		{"a missing executable", "application/x-vnd.Be-NETS /usr/bin/python9\n",
			[](MadeUpHost&) {}, {"the signature table " + kTable + " line 1 "
				"names /usr/bin/python9, which does not exist"}},
		{"an executable that cannot be run", kLine + "\n",
			[](MadeUpHost& host) {
				host.states[kServer] = RunState{RunState::kNotExecutable,
					0644};
			}, {"line 1: the executable " + kServer + " is not executable "
				"(mode 0644)"}},
		{"a folder for an executable", kLine + "\n", [](MadeUpHost& host) {
				// The mode is not part of the expected text here, unlike that of a file that is
				// not executable.
				host.states[kServer] = RunState{RunState::kNotPlainFile,
					0755};
			}, {"line 1: the executable " + kServer + " is not a plain file"}},
		{"a pid file yet to be written", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost& host) {
				// With the folder there and no process running, a missing pid file is nothing to
				// report: the program has not started yet.
				host.files["/run/svc"] = Trusted();
			}, {}},
		{"a pid file yet to be written by its program",
			kLine + " pidfile=" + kPidFile + "\n", [](MadeUpHost& host) {
				host.files["/run/svc"] = Trusted();
				host.world.Start(100, kServer, kServer, geteuid());
				// The last moment of the grace. At exactly kPidFileGrace, as in the next case, the
				// missing file is a problem.
				host.runTime = kPidFileGrace - 1;
			}, {}},
		{"a pid file elsewhere", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost& host) {
				host.files["/run/svc"] = Trusted();
				host.world.Start(100, kServer, kServer, geteuid());
				host.world.Fork(101, 100);
				host.runTime = kPidFileGrace;
				// The pid file found elsewhere holds the forked child, not the process started
				// first. The expected text therefore names two pids: 100 as the one that has run
				// too long without the file, and 101 as the one in the file that was found.
				host.foundPidFiles[101] = "/run/server/server.pid";
			}, {"the signature table " + kTable + " line 1 names the pid file "
				+ kPidFile + ", which does not exist while pid 100 has run "
				+ kServer + " for over 10 s; not watched: its pid file seems "
				"to be /run/server/server.pid, which holds pid 101"}},
		{"a pid file nowhere", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost& host) {
				// The folder was not added to files either, so two problems are due, the folder
				// first. As foundPidFiles is empty, the advice is general instead of naming a
				// path.
				host.world.Start(100, kServer, kServer, geteuid());
				host.runTime = kPidFileGrace * 3;
			}, {"line 1: the pid file's folder /run/svc does not exist",
				"the signature table " + kTable + " line 1 names the pid file "
				+ kPidFile + ", which does not exist while pid 100 has run "
				+ kServer + " for over 10 s; not watched: see where the "
				"program writes its pid file"}},
		{"a pid file's folder missing", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost&) {}, {"line 1: the pid file's folder /run/svc "
				"does not exist"}},
		{"a pid file through a link", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost& host) {
				// files holds no "/run/svc", yet no missing folder is expected: once there is an
				// answer about the pid file itself, only its own fault is reported.
				host.pidFiles[kPidFile] = PidSpec{PidFile::kNone, -1,
					Refused("/run/svc", "is a symbolic link")};
			}, {"the pid file " + kPidFile + " lies in /run/svc, which is a "
				"symbolic link; it is ignored"}},
		{"a pid file of a user the line does not name",
			kLine + " pidfile=" + kPidFile + "\n", [](MadeUpHost& host) {
				host.pidFiles[kPidFile] = Names(100,
					Trusted(4242, "/run/svc"));
			}, {"the pid file " + kPidFile + " lies in /run/svc, which "
				"belongs to another user (uid 4242); it is ignored"}},
		{"a pid file that holds no pid", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost& host) {
				// A trusted file without a pid in it. Nothing is wrong with the path, so the
				// complaint is about the content.
				host.pidFiles[kPidFile] = PidSpec{PidFile::kNone, -1,
					Trusted()};
			}, {"line 1: the pid file " + kPidFile + " holds no process id"}},
		{"no Netscript", kLine + "\n", [](MadeUpHost& host) {
				host.files.erase(kScript);
			}, {"the script " + kScript + " is missing; nothing is run"}},
		{"another user's Netscript", kLine + "\n", [](MadeUpHost& host) {
				// The owner's place is the script itself, so the text says "belongs to", not "lies
				// in".
				host.files[kScript] = Trusted(4242, kScript);
			}, {"the script " + kScript + " belongs to another user (uid "
				"4242); it is refused, and nothing is run"}},
		{"a Netscript that cannot be run", kLine + "\n",
			[](MadeUpHost& host) {
				// The path stays trusted; only what StateOf answers for it is bad.
				host.states[kScript] = RunState{RunState::kNotExecutable,
					0644};
			}, {"the script " + kScript + " is not executable (mode 0644); "
				"the shell cannot run it"}},
	};
	for (const Case& row : cases) {
		// A new host for each row, so that nothing a case sets or starts reaches the next one.
		MadeUpHost host;
		host.tableText = row.table;
		row.setUp(host);
		std::vector<std::string> problems;
		// Facts are passed over, but the problems are compared as a whole list: one too many, or
		// two in another order, fails the case as well.
		for (const Finding& finding : CheckPlaces(host, {kTable, kScript})) {
			if (finding.isProblem)
				problems.push_back(finding.text);
		}
		EXPECT_EQ(problems, row.problems) << row.what;
	}
}


TEST(Check, SaysWhatEachLineMakesOfTheProcessesThatRunIt)
{
	// If this user were nobody, the processes meant to be another user's would be its own, and
	// lines without user= would accept them.
	if (geteuid() == kNobody)
		GTEST_SKIP() << "the tests' other user is this one";
	struct Case {
		const char* what;
		std::string table;
		std::function<void(MadeUpHost&)> story;
		std::vector<Finding> processes;  // the lines of processes, in order
	};
	const std::string watched = "is watched: it is the server";
	const Case cases[] = {
		{"none runs", kLine + "\n", [](MadeUpHost&) {}, {}},
		{"the server", kLine + "\n", [](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer + " --port 80",
					geteuid());
			}, {{false, Seen(1, 100, watched, kServer + " --port 80")}}},
		{"a second one, started later", kLine + "\n", [](MadeUpHost& host) {
				// The higher pid starts first and is the one watched: the time of the start
				// decides, not the pid. The findings still come in the order of the pids.
				host.world.Start(200, kServer, kServer, geteuid());
				host.world.Start(100, kServer, kServer, geteuid());
			}, {
				{false, Seen(1, 100, "is not watched: pid 200 started "
					"first as application/x-vnd.Be-NETS", kServer)},
				{false, Seen(1, 200, watched, kServer)}}},
		{"another user's, not named", kLine + "\n", [](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, kNobody);
			}, {{true, Seen(1, 100, "is not watched: it runs as user "
				"nobody, which the line does not name (user=nobody)",
				kServer, kNobody)}}},
		// Copies by the hundred: the first of each user's said, the others
		// counted, each line apart.
		{"copies of users the lines do not name", kLine + "\n" + kLine + "\n",
			[](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, geteuid());
				for (pid_t pid = 101; pid <= 500; pid++)
					host.world.Start(pid, kServer, kServer, kNobody);
				for (pid_t pid = 501; pid <= 700; pid++)
					host.world.Start(pid, kServer, kServer, geteuid());
			}, {
				{false, Seen(1, 100, watched, kServer)},
				{true, Seen(1, 101, "is not watched: it runs as user "
					"nobody, which the line does not name (user=nobody)",
					kServer, kNobody)},
				{false, Seen(1, 501, "is not watched: pid 100 started "
					"first as application/x-vnd.Be-NETS", kServer)},
				{true, "line 1: and 399 more like it: (user nobody) is not "
					"watched: it runs as user nobody, which the line does not "
					"name (user=nobody)"},
				{false, "line 1: and 199 more like it: (user "
					+ NameOf(geteuid()) + ") is not watched: pid 100 started "
					"first as application/x-vnd.Be-NETS"},
				{false, Seen(2, 100, "is not watched by this line: line 1 "
					"takes it", kServer)},
				{true, Seen(2, 101, "is not watched: it runs as user "
					"nobody, which the line does not name (user=nobody)",
					kServer, kNobody)},
				{false, "line 2: and 200 more like it: (user "
					+ NameOf(geteuid()) + ") is not watched by this line: "
					"line 1 takes it"},
				{true, "line 2: and 399 more like it: (user nobody) is not "
					"watched: it runs as user nobody, which the line does not "
					"name (user=nobody)"}}},
		{"another user's, named", kLine + " user=nobody\n",
			[](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, kNobody);
			}, {{false, Seen(1, 100, watched, kServer, kNobody)}}},
		{"a pattern", kLine + " match=--port 80$\n", [](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer + " --port 80",
					geteuid());
				// The pattern's text is found in "--port 8080" too; it is the $ that rejects it,
				// since more follows the 80.
				host.world.Start(101, kServer, kServer + " --port 8080",
					geteuid());
			}, {
				{false, Seen(1, 100, watched, kServer + " --port 80")},
				{false, Seen(1, 101, "is not watched: its command line "
					"does not match the pattern", kServer + " --port 8080")}}},
		{"a forked child", kLine + "\n", [](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, geteuid());
				// A fork without an Exec still shows the server's executable and command line, so
				// only its descent tells it from a second server.
				host.world.Fork(101, 100);
			}, {
				{false, Seen(1, 100, watched, kServer)},
				{false, Seen(1, 101, "is not watched: a forked child of "
					"pid 100 that has run nothing new", kServer)}}},
		// A tree's workers, whatever their user, and a worker's own child,
		// are counted with it; a process of the second tree started
		// later is not, nor one that does not descend from the master.
		{"a tree", kLine + " memory=tree\n", [](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, geteuid());
				host.world.Fork(101, 100);
				// A member of another user counts without user= on the line. It also gets a
				// finding of its own, because like processes are grouped by user as well as by
				// verdict; 103, of the same user as 101, is only counted.
				host.world.Fork(102, 100)->user = kNobody;
				host.world.Fork(103, 101);
				host.world.Start(200, kServer, kServer, geteuid());
				host.world.Fork(201, 200);
				host.world.Start(300, "/bin/sh", "sh", geteuid());
				host.world.Fork(301, 300);
				// Its parent runs sh, so 301 belongs to no server's tree. Having run the server
				// anew, it is judged as a server that started after 100, like 200, and becomes the
				// "1 more like it" of that verdict.
				host.world.Exec(301, kServer, kServer);
			}, {
				{false, Seen(1, 100, watched, kServer)},
				{false, Seen(1, 101, "is counted: a member of pid 100's tree "
					"(memory=tree)", kServer)},
				{false, Seen(1, 102, "is counted: a member of pid 100's tree "
					"(memory=tree)", kServer, kNobody)},
				{false, Seen(1, 200, "is not watched: pid 100 started first "
					"as application/x-vnd.Be-NETS", kServer)},
				{false, Seen(1, 201, "is not watched: a forked child of pid "
					"200 that has run nothing new", kServer)},
				// Those a line says the same of as of one before are counted.
				{false, "line 1: and 1 more like it: (user "
					+ NameOf(geteuid()) + ") is counted: a member of pid "
					"100's tree (memory=tree)"},
				{false, "line 1: and 1 more like it: (user "
					+ NameOf(geteuid()) + ") is not watched: pid 100 started "
					"first as application/x-vnd.Be-NETS"},
				{false, "line 1: pid 100's tree: it and 3 members that run "
					"its executable, counted as one team"}}},
		// The master that a pid file names: the processes it forked are
		// its tree's, the one it was forked from is not.
		{"a tree of a pid file", kLine + " memory=tree pidfile=" + kPidFile
			+ "\n", [](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, geteuid());
				host.world.Fork(101, 100);
				// The world and the host each have their own idea of the pid file. Both must be
				// told the same pid, or the processes and ReadPidFile would disagree.
				host.world.WritePidFile(kPidFile, 101);
				host.pidFiles[kPidFile] = Names(101);
				host.world.Fork(102, 101);
			}, {
				{false, Seen(1, 100, "is not watched: the pid file names "
					"pid 101", kServer)},
				{false, Seen(1, 101, watched, kServer)},
				{false, Seen(1, 102, "is counted: a member of pid 101's tree "
					"(memory=tree)", kServer)},
				{false, "line 1: pid 101's tree: it and 1 member that runs "
					"its executable, counted as one team"}}},
		{"a pid file", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, geteuid());
				host.world.Fork(101, 100);
				host.world.WritePidFile(kPidFile, 101);
				host.pidFiles[kPidFile] = Names(101);
				// The same processes as in the tree case before, but without memory=tree the child
				// 102 is no member. It gets the same verdict as 100, that the pid file names
				// another, and so is only counted.
				host.world.Fork(102, 101);
			}, {
				{false, Seen(1, 100, "is not watched: the pid file names "
					"pid 101", kServer)},
				{false, Seen(1, 101, watched, kServer)},
				{false, "line 1: and 1 more like it: (user "
					+ NameOf(geteuid()) + ") is not watched: the pid file "
					"names pid 101"}}},
		{"a pid file older than its process",
			kLine + " pidfile=" + kPidFile + "\n", [](MadeUpHost& host) {
				// Written before the Start below, which is what makes the file older than the
				// process it names; swapping the two would make it an ordinary pid file.
				host.world.WritePidFile(kPidFile, 100);
				host.pidFiles[kPidFile] = Names(100);
				host.world.Start(100, kServer, kServer, geteuid());
			}, {{false, Seen(1, 100, "is not watched: the pid file "
				+ kPidFile + " was written before it started", kServer)}}},
		{"an earlier line", "application/x-vnd.other " + kServer + "\n"
			+ kLine + "\n", [](MadeUpHost& host) {
				// Both lines name the executable, and the first one that fits takes the process.
				// Its signature is not the server's, so the process is reported under that
				// signature and not as watched.
				host.world.Start(100, kServer, kServer, geteuid());
			}, {
				{false, Seen(1, 100, "is application/x-vnd.other",
					kServer)},
				{false, Seen(2, 100, "is not watched by this line: line 1 "
					"takes it", kServer)}}},
		{"a command line that cannot be read yet", kLine + " match=--port\n",
			[](MadeUpHost& host) {
				// With a pattern to match, an empty command line leaves the question open instead
				// of counting as a mismatch.
				host.world.Start(100, kServer, "", geteuid());
			}, {{false, Seen(1, 100, "is not decided yet: its command line "
				"or a pid file cannot be read yet", "")}}},
		{"a pid file being written", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, geteuid());
				// The file is there but has no pid yet. The verdict waits, and the finding is no
				// problem, unlike that for a file whose content is not a pid.
				host.world.WritePidFile(kPidFile, 0);
				host.pidFiles[kPidFile] = PidSpec{PidFile::kEmpty, -1,
					Trusted()};
			}, {{false, Seen(1, 100, "is not decided yet: its command line "
				"or a pid file cannot be read yet", kServer)}}},
		{"a command line that cannot be shown as it is", kLine + "\n",
			[](MadeUpHost& host) {
				// The text is cut after 200 characters, counted before escaping. The server's path
				// takes 11 and " a", the newline, "b" and the backslash take 5, so 184 of the 300
				// x's remain. The newline and the backslash are then shown as \x0a and \x5c, which
				// makes the result longer than 200.
				host.world.Start(100, kServer, kServer + " a\nb\\"
					+ std::string(300, 'x'), geteuid());
			}, {{false, Seen(1, 100, watched, kServer + " a\\x0ab\\x5c"
				+ std::string(200 - kServer.size() - 5, 'x') + "...")}}},
	};
	for (const Case& row : cases) {
		MadeUpHost host;
		host.tableText = row.table;
		row.story(host);
		std::vector<Finding> processes;
		for (const Finding& finding : CheckPlaces(host, {kTable, kScript})) {
			if (finding.text.find(": pid ") != std::string::npos
				|| finding.text.find(" more like it: ") != std::string::npos)
				processes.push_back(finding);
		}
		EXPECT_EQ(processes, row.processes) << row.what;
	}
}


TEST(Check, SaysWhatALineMeans)
{
	if (geteuid() == kNobody)
		GTEST_SKIP() << "the tests' other user is this one";
	MadeUpHost host;
	host.tableText = "# the server\n" + kLine + " memory=tree user=nobody "
		"quit=INT match=--port 80$\n" + kLine + "\n";
	std::vector<std::string> facts;
	for (const Finding& finding : CheckPlaces(host, {kTable, kScript})) {
		EXPECT_FALSE(finding.isProblem) << finding.text;
		facts.push_back(finding.text);
	}
	std::string users = "root";
	// Root is listed once when the tests run as root; otherwise this user follows it, marked as
	// such.
	if (geteuid() != 0)
		users += ", " + NameOf(geteuid()) + " (this user)";
	// The complete list, so the order counts too: the table, each line's facts, the script and, at
	// the end, the limit.
	EXPECT_EQ(facts, (std::vector<std::string>{
		"the signature table: " + kTable,
		"line 2: signature application/x-vnd.Be-NETS",
		"line 2: executable " + kServer,
		"line 2: its command line must match the pattern --port 80$",
		"line 2: processes of these users count: " + users
			+ ", nobody (user=)",
		"line 2: memory: the whole process tree's (memory=tree)",
		"line 2: the quit request: SIGINT (quit=)",
		"line 2: no running process runs its executable now",
		"line 3: signature application/x-vnd.Be-NETS",
		"line 3: executable " + kServer,
		"line 3: any process that runs the executable",
		"line 3: processes of these users count: " + users,
		"line 3: memory: the process's own (memory=process)",
		"line 3: the quit request: SIGTERM (unless quit= names another)",
		"line 3: no running process runs its executable now",
		"Netscript: " + kScript,
		"limit: 80 MB, the default: there is no /vol/beos/etc/limit "
			"(VARNOCK_LIMIT=MB) for the unit to read"}));
}


// The limit that the units give the daemon, from the file beside the
// table, as systemd reads it; the daemon's rules for its argument decide
// whether it is one.
TEST(Check, SaysTheLimitThatTheUnitGivesTheDaemon)
{
	const std::string kLimit = "/vol/beos/etc/limit";
	struct Case {
		const char* what;
		const char* text;  // null: no file
		int error;
		Finding said;
	};
	const Finding byDefault{false, "limit: 80 MB, the default: there is no "
		+ kLimit + " (VARNOCK_LIMIT=MB) for the unit to read"};
	// Also expected for an empty file: it exists, so the text does not say that there is none.
	const Finding unset{false, "limit: 80 MB, the default: " + kLimit
		+ " does not set VARNOCK_LIMIT"};
	auto from = [&](const std::string& megabytes) {
		return Finding{false, "limit: " + megabytes + " MB, from " + kLimit
			+ " (VARNOCK_LIMIT)"};
	};
	auto refused = [&](const std::string& value) {
		return Finding{true, "the limit file " + kLimit + " sets "
			"VARNOCK_LIMIT to \"" + value + "\", which is no whole number of "
			"megabytes: the daemon would print its usage and exit with "
			"status 2"};
	};
	// Values are judged after blanks and quotes around them are taken off. "+64" gives 64 and "-0"
	// gives 0, while 99999999999 is held at 2147483647, the largest signed 32-bit number.
	// VARNOCK_LIMITS must not pass for VARNOCK_LIMIT, and a refused value is quoted as it was
	// found.
	const Case cases[] = {
		{"no file", nullptr, 0, byDefault},
		{"a file that cannot be read", nullptr, EACCES, {true, "the limit "
			"file " + kLimit + " cannot be read: Permission denied; the unit "
			"would not start"}},
		{"a limit", "VARNOCK_LIMIT=500\n", 0, from("500")},
		{"the last of two, quoted, among comments",
			"# the cache\nVARNOCK_LIMIT=200\n; old\n  VARNOCK_LIMIT = \"300\" \n",
			0, from("300")},
		{"a sign", "VARNOCK_LIMIT=+64", 0, from("64")},
		{"zero", "VARNOCK_LIMIT=-0", 0, from("0")},
		{"past the daemon's range", "VARNOCK_LIMIT=99999999999", 0,
			from("2147483647")},
		{"another variable only", "VARNOCK_LIMITS=5\nLIMIT=5\n", 0, unset},
		{"an empty file", "", 0, unset},
		{"a unit", "VARNOCK_LIMIT=1G", 0, refused("1G")},
		{"a negative limit", "VARNOCK_LIMIT=-5", 0, refused("-5")},
		{"empty", "VARNOCK_LIMIT=", 0, refused("")},
		{"two signs", "VARNOCK_LIMIT=--5", 0, refused("--5")},
		{"blanks within", "VARNOCK_LIMIT=5 0", 0, refused("5 0")},
	};
	for (const Case& row : cases) {
		MadeUpHost host;
		host.tableText = kLine + "\n";
		// Only the row with neither text nor error leaves the map without an entry, which ReadText
		// answers with ENOENT. The row with EACCES needs an entry, with an empty text, to carry
		// its error.
		if (row.text != nullptr || row.error != 0)
			host.texts[kLimit] = {row.text != nullptr ? row.text : "", row.error};
		std::vector<Finding> found = CheckPlaces(host, {kTable, kScript});
		// Stops the test before back() is called on an empty vector, which would be undefined.
		ASSERT_FALSE(found.empty()) << row.what;
		EXPECT_EQ(found.back(), row.said) << row.what;
	}
}


// What a process of a memory=tree line is has one definition (TableMatch):
// the tracker's notices, the lookups' and delivery's answer (TableAppOf)
// and the checker's findings agree that a member of the tree is no
// application of its own, whether it is seen after its root or, as when
// pids wrapped round, before it, and whether its root is watched or a
// second server.
TEST(Check, AgreesWithTheRosterOnATreesMembers)
{
	const std::string watched = "is watched: it is the server";
	const std::string notFirst = "is not watched: pid 90 started first as "
		"application/x-vnd.Be-NETS";
	struct Case {
		const char* what;
		pid_t first;  // a server started before the tree's root, or 0
		pid_t root;
		pid_t member;
		// Looked for one by one among the findings, so further findings do not fail the case.
		std::vector<std::string> said;  // among the checker's findings
	} cases[] = {
		{"a member seen after its root", 0, 100, 101, {
			Seen(1, 100, watched, kServer),
			Seen(1, 101, "is counted: a member of pid 100's tree "
				"(memory=tree)", kServer)}},
		{"a member seen before its root", 0, 200, 150, {
			Seen(1, 200, watched, kServer),
			Seen(1, 150, "is counted: a member of pid 200's tree "
				"(memory=tree)", kServer)}},
		{"a member of a second server's tree", 90, 200, 201, {
			Seen(1, 200, notFirst, kServer),
			"line 1: and 1 more like it: (user " + NameOf(geteuid()) + ") "
				+ notFirst}},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.what);
		MadeUpHost host;
		host.tableText = kLine + " memory=tree\n";
		std::vector<team_id> launched;
		if (test.first != 0) {
			// Started before the root, so that the root becomes the second server of its
			// signature.
			host.world.Start(test.first, kServer, kServer, geteuid());
			launched.push_back(test.first);
		}
		host.world.Start(test.root, kServer, kServer, geteuid());
		launched.push_back(test.root);
		host.world.Fork(test.member, test.root);
		// After the Exec the member is no longer a mere forked child that has run nothing new: it
		// looks like a server launched by itself, and only its parent shows that it belongs to the
		// tree.
		host.world.Exec(test.member, kServer, kServer);
		auto table = std::make_shared<SignatureTable>();
		table->Parse(host.tableText, kTable);

		// The tracker looks at every process, in the order of their pids.
		Tracker tracker(host.world);
		// The tracker gets the table as a posted fact, together with the identity and the process
		// name of the executable it lists; Run then has it act on that.
		tracker.Post(Facts::TableChanged{table, {host.world.IdOf(kServer)},
			{ProcessName(kServer)}});
		tracker.Run();
		std::vector<team_id> announced;
		for (const Notice& notice : host.world.Notices())
			announced.push_back(notice.team);
		// One notice for each server launched, in order, and none for the member. With 90, 200 and
		// 201 the notices are for 90 and 200, though only 90 answers for the signature.
		EXPECT_EQ(announced, launched);
		EXPECT_EQ(tracker.TeamFor(kServerSignature), launched.front());

		bool shortage = false;
		// The root is an application by the table even when it is the second server; the member is
		// none, whichever pid it has.
		EXPECT_TRUE(TableAppOf(*host.world.Open(test.root, std::nullopt,
			shortage), *table, geteuid()).has_value());
		EXPECT_FALSE(TableAppOf(*host.world.Open(test.member, std::nullopt,
			shortage), *table, geteuid()).has_value());

		std::vector<Finding> found = CheckPlaces(host, {kTable, kScript});
		for (const std::string& said : test.said) {
			// The finding must also be no problem, as the comparison covers the flag. In the third
			// case the member 201 appears only as "1 more like it", sharing the verdict of its
			// root 200, because the tree that is counted is that of pid 90.
			EXPECT_NE(std::find(found.begin(), found.end(),
				Finding{false, said}), found.end()) << said;
		}
	}
}
