// The checker's decisions on a made-up host: a table, a Netscript and pid
// files that are what each case says, and processes from a story.
#include <gtest/gtest.h>

#include <errno.h>
#include <functional>
#include <map>
#include <unistd.h>

#include "Check.h"
#include "../roster/StoryWorld.h"

using namespace BPrivate;

namespace {

const std::string kTable = "/vol/beos/etc/app_signatures";
const std::string kScript = "/vol/beos/system/boot/Netscript";
const std::string kServer = "/srv/server";
const std::string kPidFile = "/run/svc/svc.pid";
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


const FileSpec kMissingSpec{0, "", "", "", ENOENT};


FileSpec
Trusted(uid_t owner = 0, const std::string& ownerPlace = std::string())
{
	return FileSpec{owner, ownerPlace, "", "", 0};
}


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
	MadeUpHost()
	{
		files[kTable] = Trusted();
		files[kScript] = Trusted();
		states[kScript] = RunState{RunState::kRunnable, 0755};
		states[kServer] = RunState{RunState::kRunnable, 0755};
		world.IdOf(kServer);
	}

	TrustedPath Open(const std::string& path, TrustedPath::Kind) override
	{
		auto found = files.find(path);
		return found != files.end() ? found->second.At(path)
			: kMissingSpec.At(path);
	}

	std::shared_ptr<const SignatureTable> ReadTable(const TrustedPath& file,
		const std::string& path, std::string& refusal) override
	{
		refusal = file.Describe("the signature table", User());
		auto table = std::make_shared<SignatureTable>();
		if (refusal.empty() && file.IsTrusted())
			table->Parse(tableText, path);
		return table;
	}

	PidFile ReadPidFile(const std::string& path) override
	{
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
		auto found = states.find(path);
		return found != states.end() ? found->second : RunState();
	}

	std::vector<pid_t> Pids() override { return world.RunningPids(); }

	std::shared_ptr<ProcessView> OpenProcess(pid_t pid) override
	{
		bool shortage = false;
		return world.Open(pid, std::nullopt, shortage);
	}

	std::string UserName(uid_t user) override { return NameOf(user); }
	uid_t User() override { return geteuid(); }

	std::string tableText;
	std::map<std::string, FileSpec> files;
	std::map<std::string, RunState> states;
	std::map<std::string, PidSpec> pidFiles;
	StoryWorld world;
};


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
	const std::string noServer = "no line names application/x-vnd.Be-NETS, "
		"the server that the daemon watches";
	const Case cases[] = {
		{"all is well", kLine + "\n", [](MadeUpHost&) {}, {}},
		{"no table", kLine + "\n", [](MadeUpHost& host) {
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
		{"a line skipped", "application/x-vnd.lonely\n" + kLine + "\n",
			[](MadeUpHost&) {}, {kTable + ":1: not a \"signature "
				"absolute-path\" pair; line skipped"}},
		{"a pattern refused", kLine + " match=a+*\n", [](MadeUpHost&) {},
			{kTable + ":1: bad pattern: a repetition of a repetition (put "
				"the first in parentheses); line skipped", noServer}},
		{"another server's line only", "application/x-vnd.other " + kServer
			+ "\n", [](MadeUpHost&) {}, {noServer}},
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
				host.states[kServer] = RunState{RunState::kNotPlainFile,
					0755};
			}, {"line 1: the executable " + kServer + " is not a plain file"}},
		{"a pid file yet to be written", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost& host) {
				host.files["/run/svc"] = Trusted();
			}, {}},
		{"a pid file's folder missing", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost&) {}, {"line 1: the pid file's folder /run/svc "
				"does not exist"}},
		{"a pid file through a link", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost& host) {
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
				host.pidFiles[kPidFile] = PidSpec{PidFile::kNone, -1,
					Trusted()};
			}, {"line 1: the pid file " + kPidFile + " holds no process id"}},
		{"no Netscript", kLine + "\n", [](MadeUpHost& host) {
				host.files.erase(kScript);
			}, {"the script " + kScript + " is missing; nothing is run"}},
		{"another user's Netscript", kLine + "\n", [](MadeUpHost& host) {
				host.files[kScript] = Trusted(4242, kScript);
			}, {"the script " + kScript + " belongs to another user (uid "
				"4242); it is refused, and nothing is run"}},
		{"a Netscript that cannot be run", kLine + "\n",
			[](MadeUpHost& host) {
				host.states[kScript] = RunState{RunState::kNotExecutable,
					0644};
			}, {"the script " + kScript + " is not executable (mode 0644); "
				"the shell cannot run it"}},
	};
	for (const Case& row : cases) {
		MadeUpHost host;
		host.tableText = row.table;
		row.setUp(host);
		std::vector<std::string> problems;
		for (const Finding& finding : CheckPlaces(host, {kTable, kScript})) {
			if (finding.isProblem)
				problems.push_back(finding.text);
		}
		EXPECT_EQ(problems, row.problems) << row.what;
	}
}


TEST(Check, SaysWhatEachLineMakesOfTheProcessesThatRunIt)
{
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
				host.world.Start(101, kServer, kServer + " --port 8080",
					geteuid());
			}, {
				{false, Seen(1, 100, watched, kServer + " --port 80")},
				{false, Seen(1, 101, "is not watched: its command line "
					"does not match the pattern", kServer + " --port 8080")}}},
		{"a forked child", kLine + "\n", [](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, geteuid());
				host.world.Fork(101, 100);
			}, {
				{false, Seen(1, 100, watched, kServer)},
				{false, Seen(1, 101, "is not watched: a forked child of "
					"pid 100 that has run nothing new", kServer)}}},
		{"a pid file", kLine + " pidfile=" + kPidFile + "\n",
			[](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, geteuid());
				host.world.Fork(101, 100);
				host.world.WritePidFile(kPidFile, 101);
				host.pidFiles[kPidFile] = Names(101);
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
				host.world.WritePidFile(kPidFile, 100);
				host.pidFiles[kPidFile] = Names(100);
				host.world.Start(100, kServer, kServer, geteuid());
			}, {{false, Seen(1, 100, "is not watched: the pid file "
				+ kPidFile + " was written before it started", kServer)}}},
		{"an earlier line", "application/x-vnd.other " + kServer + "\n"
			+ kLine + "\n", [](MadeUpHost& host) {
				host.world.Start(100, kServer, kServer, geteuid());
			}, {
				{false, Seen(1, 100, "is application/x-vnd.other",
					kServer)},
				{false, Seen(2, 100, "is not watched by this line: line 1 "
					"takes it", kServer)}}},
		{"a command line that cannot be shown as it is", kLine + "\n",
			[](MadeUpHost& host) {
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
		"match=--port 80$\n";
	std::vector<std::string> facts;
	for (const Finding& finding : CheckPlaces(host, {kTable, kScript})) {
		EXPECT_FALSE(finding.isProblem) << finding.text;
		facts.push_back(finding.text);
	}
	std::string users = "root";
	if (geteuid() != 0)
		users += ", " + NameOf(geteuid()) + " (this user)";
	EXPECT_EQ(facts, (std::vector<std::string>{
		"the signature table: " + kTable,
		"line 2: signature application/x-vnd.Be-NETS",
		"line 2: executable " + kServer,
		"line 2: its command line must match the pattern --port 80$",
		"line 2: processes of these users count: " + users
			+ ", nobody (user=)",
		"line 2: memory: the whole process tree's (memory=tree)",
		"line 2: no running process runs its executable now",
		"Netscript: " + kScript}));
}
