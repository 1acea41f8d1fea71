// The signature table: its lines, and whose file it may be.
#include "BootVolumeTest.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "DescriptorsTaken.h"
#include "linux/table/SignatureTable.h"

using namespace BPrivate;

TEST(SignatureTable, ReadsPairsAndNamesBadLines)
{
	const std::string text =
		"# comment\n"
		"\n"
		"application/x-vnd.Be-NETS /boot/beos/system/servers/net_server\n"
		"   application/x-vnd.spaced   /opt/my tools/bin   \n"
		"application/x-vnd.lonely\n"
		"application/x-vnd.relative bin/tool\n"
		"nosignature /bin/true\n"
		// The last line needs no line feed.
		"application/x-vnd.last /opt/last";
	SignatureTable table;
	table.Parse(text, "/vol/beos/etc/app_signatures");

	std::vector<std::pair<std::string, std::string>> entries;
	for (const SignatureTable::Entry& entry : table.Entries())
		entries.emplace_back(entry.signature, entry.executable);
	EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
		{"application/x-vnd.Be-NETS", "/boot/beos/system/servers/net_server"},
		{"application/x-vnd.spaced", "/opt/my tools/bin"},
		{"application/x-vnd.last", "/opt/last"}}));
	const std::string skipped = ": not a \"signature absolute-path\" pair; "
		"line skipped";
	EXPECT_EQ(table.Problems(), (std::vector<std::string>{
		"/vol/beos/etc/app_signatures:5" + skipped,
		"/vol/beos/etc/app_signatures:6" + skipped,
		"/vol/beos/etc/app_signatures:7" + skipped}));

	// Read again: the same, not more.
	table.Parse(text, "/vol/beos/etc/app_signatures");
	EXPECT_EQ(table.Problems().size(), 3u);
}


// A NUL byte anywhere in a line would cut a text short where the kernel
// or a message reads it: the line is skipped and named.
TEST(SignatureTable, SkipsALineThatHoldsANulByte)
{
	using namespace std::string_literals;
	SignatureTable table;
	table.Parse("application/x-a\0zz /bin/a\n"
		"application/x-b /bin/b\0/c\n"
		"application/x-c /bin/c pidfile=/run/c\0.pid\n"
		"application/x-d /bin/d\n"s, "/vol/beos/etc/app_signatures");
	ASSERT_EQ(table.Entries().size(), 1u);
	EXPECT_EQ(table.Entries().front().signature, "application/x-d");
	const std::string skipped = ": a NUL byte, which no signature or path "
		"may hold; line skipped";
	EXPECT_EQ(table.Problems(), (std::vector<std::string>{
		"/vol/beos/etc/app_signatures:1" + skipped,
		"/vol/beos/etc/app_signatures:2" + skipped,
		"/vol/beos/etc/app_signatures:3" + skipped}));
}


// A line the kernel could not take, or with a value of a megabyte, is
// named, its fault said in a line of bounded length.
TEST(SignatureTable, NamesLinesOfPathsTooLong)
{
	const std::string kSignature = "application/x-vnd.a ";
	const std::string kLong = "/" + std::string(1 << 20, 'a');
	const std::string kName = "/opt/" + std::string(300, 'n') + "/bin";
	const std::pair<std::string, std::string> cases[] = {
		{kSignature + kLong, "the path is 1,048,577 bytes long, more than "
			"the 4095 a path may hold"},
		{kSignature + kName, "a name in the path is 300 bytes long, more "
			"than the 255 a name may hold"},
		{kSignature + "/bin/a pidfile=/run/" + std::string(5000, 'p'),
			"the pid file: the path is 5,005 bytes long, more than the 4095 "
			"a path may hold"},
		{kSignature + "/bin/a memory=" + std::string(1 << 20, 'x'),
			("memory= is tree or process, not \"" + std::string(1 << 20, 'x'))
				.substr(0, 300 - 3) + "..."},
	};
	for (const auto& [line, problem] : cases) {
		SignatureTable table;
		table.Parse(line + "\n" + kSignature + "/bin/b\n", "t");
		EXPECT_EQ(table.Entries().size(), 1u) << problem;
		std::string said = ("t:1: " + problem).size() > 300
			? ("t:1: " + problem).substr(0, 300) + "..." : "t:1: " + problem;
		EXPECT_EQ(table.Problems(),
			std::vector<std::string>{said + "; line skipped"});
	}
}


// Lines skipped by the thousand: the first twenty named, the others
// counted.
TEST(SignatureTable, CountsSkippedLinesAfterTheFirst)
{
	std::string text = "application/x-vnd.a /bin/a\n";
	for (int i = 0; i < 100000; i++)
		text += "x\n";
	SignatureTable table;
	table.Parse(text, "t");
	EXPECT_EQ(table.Entries().size(), 1u);
	ASSERT_EQ(table.Problems().size(), 21u);
	EXPECT_EQ(table.Problems()[0],
		"t:2: not a \"signature absolute-path\" pair; line skipped");
	EXPECT_EQ(table.Problems()[19],
		"t:21: not a \"signature absolute-path\" pair; line skipped");
	EXPECT_EQ(table.Problems()[20], "t: and 99,980 more lines skipped");
}


// The lines a table holds when it names another signature: all of a short
// table, the first twenty of a long one, with the others counted.
TEST(SignatureTable, DescribesTheLinesOfAnotherSignature)
{
	const struct {
		int lines;
		const char* ending;
	} cases[] = {
		{1, "its lines name application/x-vnd.a1 (line 1)"},
		{20, "application/x-vnd.a19 (line 19), application/x-vnd.a20 (line 20)"},
		{21, "application/x-vnd.a20 (line 20) and 1 more lines"},
		{100000, "application/x-vnd.a20 (line 20) and 99,980 more lines"},
	};
	for (const auto& each : cases) {
		std::string text;
		for (int i = 1; i <= each.lines; i++)
			text += "application/x-vnd.a" + std::to_string(i) + " /bin/a\n";
		SignatureTable table;
		table.Parse(text, "t");
		std::string said = table.DescribeUnnamed("t", "application/x-vnd.b");
		EXPECT_EQ(said.rfind("no line of the signature table t names "
			"application/x-vnd.b; its lines name application/x-vnd.a1 (line "
			"1)", 0), 0u) << each.lines;
		EXPECT_TRUE(said.size() >= strlen(each.ending)
			&& said.compare(said.size() - strlen(each.ending),
				std::string::npos, each.ending) == 0)
			<< each.lines << ": " << said.substr(0, 400);
	}
}


class SignatureTableFile : public BootVolumeTest {
};


// A trusted table whose reading fails is no empty table: Read says why,
// so that the table read before stays (as for one over the limit, below).
TEST_F(SignatureTableFile, SaysATableThatCannotBeRead)
{
	Write("beos/etc/app_signatures", "application/x-vnd.a /bin/a\n");
	TrustedPath file = TrustedPath::Open(SignatureTable::Path(),
		TrustedPath::kPlainFile);
	ASSERT_TRUE(file.IsTrusted());
	// A folder's descriptor in its place: reading it fails with EISDIR.
	file.descriptor = FileDescriptor(open(Path("beos/etc").c_str(),
		O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	ASSERT_TRUE(file.descriptor.IsValid());
	std::string refusal;
	EXPECT_EQ(SignatureTable::Read(file, SignatureTable::Path(), refusal),
		nullptr);
	EXPECT_EQ(refusal, "the signature table " + SignatureTable::Path()
		+ " cannot be read: " + strerror(EISDIR));
}


// A table over the limit is refused unread, in one line said once; the
// table read before from that file stays.
TEST_F(SignatureTableFile, RefusesATableOverTheLimit)
{
	const std::string kGood = "application/x-vnd.a /bin/a\n";
	std::string large = kGood;
	large.resize(SignatureTable::kSizeLimit + 1, '#');
	const std::string refusal = "platform: the signature table "
		+ SignatureTable::Path() + " holds 16,777,217 bytes, more than the "
		"16,777,216 a table may hold; it is refused";

	Write("beos/etc/app_signatures", large);
	testing::internal::CaptureStderr();
	EXPECT_TRUE(SignatureTable::Current()->IsEmpty());
	EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal + "\n");

	Write("beos/etc/app_signatures", kGood);
	EXPECT_EQ(SignatureTable::Current()->Entries().size(), 1u);
	Write("beos/etc/app_signatures", large);
	testing::internal::CaptureStderr();
	EXPECT_EQ(SignatureTable::Current()->Entries().size(), 1u);
	EXPECT_EQ(SignatureTable::Current()->Entries().size(), 1u);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		refusal + ", and the table read before stays\n");

	// At the limit, it is read.
	std::string full = kGood + "application/x-vnd.b /bin/b\n";
	full.resize(SignatureTable::kSizeLimit, '#');
	Write("beos/etc/app_signatures", full);
	EXPECT_EQ(SignatureTable::Current()->Entries().size(), 2u);
}


// Executables missing by the hundred: the first twenty lines named, the
// others counted.
TEST_F(SignatureTableFile, CountsMissingExecutablesAfterTheFirst)
{
	std::string text;
	for (int i = 1; i <= 100; i++)
		text += "application/x-vnd.a /gone/" + std::to_string(i) + "\n";
	Write("beos/etc/app_signatures", text);
	testing::internal::CaptureStderr();
	EXPECT_EQ(SignatureTable::Current()->Entries().size(), 100u);
	std::string said = testing::internal::GetCapturedStderr();

	std::string expected;
	for (int i = 1; i <= 20; i++) {
		expected += "platform: the signature table " + SignatureTable::Path()
			+ " line " + std::to_string(i) + " names /gone/"
			+ std::to_string(i) + ", which does not exist\n";
	}
	expected += "platform: " + SignatureTable::Path() + ": and 80 more lines "
		"name executables that do not exist\n";
	EXPECT_EQ(said, expected);
}


TEST_F(SignatureTableFile, CountsOnlyWhenOnlyItsOwnerOrRootMayWriteIt)
{
	struct Row {
		uid_t owner;
		mode_t mode;
		const char* problem;  // null: the table counts
	};
	const Row rows[] = {
		{geteuid(), 0644, nullptr},
		{geteuid(), 0600, nullptr},
		{geteuid(), 0664, "is writable by group or others (mode 0664)"},
		{geteuid(), 0646, "is writable by group or others (mode 0646)"},
		{65534, 0644, "belongs to another user (uid 65534)"},
	};
	for (const Row& row : rows) {
		if (row.owner != geteuid() && geteuid() != 0)
			continue;
		// A fresh folder each time: the table is read again when it moves.
		std::string inside = "etc" + std::to_string(row.mode) + "-"
			+ std::to_string(row.owner) + "/beos/etc/app_signatures";
		Write(inside, "application/x-vnd.test-tool /bin/true\n", row.mode);
		ASSERT_EQ(chown(Path(inside).c_str(), row.owner,
			static_cast<gid_t>(-1)), 0);
		setenv("BEOS_BOOT_VOLUME", Path(inside.substr(0, inside.find('/')))
			.c_str(), 1);

		testing::internal::CaptureStderr();
		bool counted = !SignatureTable::Current()->IsEmpty();
		// Said once however often the file changes (anyone may write to
		// one that is writable by others).
		for (size_t change = 0; change < 3; change++) {
			Write(inside, "application/x-vnd.test-tool /bin/true\n"
				+ std::string(change + 1, '#') + "\n", row.mode);
			ASSERT_EQ(chown(Path(inside).c_str(), row.owner,
				static_cast<gid_t>(-1)), 0);
			SignatureTable::Current();
		}
		std::string errors = testing::internal::GetCapturedStderr();

		EXPECT_EQ(counted, row.problem == nullptr) << inside;
		EXPECT_EQ(errors, row.problem == nullptr ? std::string()
			: "platform: the signature table " + SignatureTable::Path() + " "
				+ row.problem + "; it is ignored\n") << inside;
	}
}


TEST_F(SignatureTableFile, SaysBadLinesOncePerVersionOfTheFile)
{
	Write("beos/etc/app_signatures", "application/x-vnd.lonely\n");
	testing::internal::CaptureStderr();
	SignatureTable::Current();
	SignatureTable::Current();
	std::string once = testing::internal::GetCapturedStderr();
	Write("beos/etc/app_signatures", "# edited\napplication/x-vnd.lonely\n");
	testing::internal::CaptureStderr();
	SignatureTable::Current();
	SignatureTable::Current();
	std::string edited = testing::internal::GetCapturedStderr();

	const std::string skipped = ": not a \"signature absolute-path\" pair; "
		"line skipped\n";
	EXPECT_EQ(once, SignatureTable::Path() + ":1" + skipped);
	EXPECT_EQ(edited, SignatureTable::Path() + ":2" + skipped);
}


TEST_F(SignatureTableFile, SaysMissingExecutablesOncePerVersionOfTheFile)
{
	// A link to nothing is no executable either; one that is there, or a
	// link to one, is not said.
	std::string dangling = Path("beos/bin/dangling");
	Write("beos/bin/tool", "", 0755);
	ASSERT_EQ(symlink(Path("beos/bin/gone").c_str(), dangling.c_str()), 0);
	ASSERT_EQ(symlink(Path("beos/bin/tool").c_str(),
		Path("beos/bin/link").c_str()), 0);
	const std::string table = "application/x-vnd.Be-NETS /usr/bin/python9\n"
		"application/x-vnd.tool " + Path("beos/bin/tool") + "\n"
		"application/x-vnd.link " + Path("beos/bin/link") + "\n"
		"application/x-vnd.dangling " + dangling + " match=x\n"
		"application/x-vnd.below " + Path("beos/bin/tool/below") + "\n";
	Write("beos/etc/app_signatures", table);
	testing::internal::CaptureStderr();
	SignatureTable::Current();
	SignatureTable::Current();
	std::string once = testing::internal::GetCapturedStderr();
	Write("beos/etc/app_signatures", "# edited\n" + table);
	testing::internal::CaptureStderr();
	SignatureTable::Current();
	std::string edited = testing::internal::GetCapturedStderr();

	auto said = [&](int first) {
		std::string prefix = "platform: the signature table "
			+ SignatureTable::Path() + " line ";
		return prefix + std::to_string(first) + " names /usr/bin/python9, "
				"which does not exist\n"
			+ prefix + std::to_string(first + 3) + " names " + dangling
				+ ", which does not exist\n"
			+ prefix + std::to_string(first + 4) + " names "
				+ Path("beos/bin/tool/below") + ", which does not exist\n";
	};
	EXPECT_EQ(once, said(1));
	EXPECT_EQ(edited, said(2));
}


// Reads one line as the table: its entry, with that executable and pid
// file, or none when the line is skipped (executable null) for `problem`;
// a line read says `problem` when there is one.
std::optional<SignatureTable::Entry>
ReadLine(SignatureTable& table, const char* line, const char* executable,
	const char* pidFile, const char* problem)
{
	table.Parse(line, "/vol/beos/etc/app_signatures");
	if (executable == nullptr) {
		EXPECT_TRUE(table.IsEmpty()) << line;
		EXPECT_EQ(table.Problems(), std::vector<std::string>{
			std::string("/vol/beos/etc/app_signatures:1: ") + problem})
			<< line;
		return std::nullopt;
	}
	if (problem == nullptr)
		EXPECT_TRUE(table.Problems().empty()) << line;
	else {
		EXPECT_EQ(table.Problems(), std::vector<std::string>{
			std::string("/vol/beos/etc/app_signatures:1: ") + problem})
			<< line;
	}
	if (table.Entries().size() != 1) {
		ADD_FAILURE() << line << ": " << table.Entries().size() << " entries";
		return std::nullopt;
	}
	SignatureTable::Entry entry = table.Entries()[0];
	EXPECT_EQ(entry.executable, executable) << line;
	EXPECT_EQ(entry.pidFile, pidFile) << line;
	return entry;
}


TEST(SignatureTable, ReadsAPatternOrAPidFileAfterThePath)
{
	const std::string kXs499(499, 'x');
	struct Row {
		const char* line;
		const char* executable;  // null: the line is skipped, for `problem`
		const char* pidFile;
		const char* matched;     // a command line the pattern takes, if any,
		const char* unmatched;   // and one it does not
		const char* problem;
	};
	const Row rows[] = {
		{"application/x-vnd.a /usr/bin/python3 match=leaky\\.py 18080$",
			"/usr/bin/python3", "", "/usr/bin/python3 leaky.py 18080",
			"/usr/bin/python3 leaky.py 180801", nullptr},
		// The path may hold blanks; the pattern is the rest of the line.
		{"application/x-vnd.a   /opt/my tools/bin\tmatch=^/opt/my tools  ",
			"/opt/my tools/bin", "", "/opt/my tools/bin -v", "/opt/my tool",
			nullptr},
		{"application/x-vnd.a /usr/bin/x match=a pidfile=/run/x.pid",
			"/usr/bin/x", "", "a pidfile=/run/x.pid", "b",
			"the pattern holds pidfile=, which is taken as part of it: "
			"options go before match=, whose pattern runs to the end of the "
			"line (write [p]idfile= if the pattern means the text)"},
		// Only after a blank does an option begin.
		{"application/x-vnd.a /opt/rematch=1/bin", "/opt/rematch=1/bin", "",
			nullptr, nullptr, nullptr},
		{"application/x-vnd.r /usr/bin/redis-server pidfile= /run/redis.pid ",
			"/usr/bin/redis-server", "/run/redis.pid", nullptr, nullptr,
			nullptr},
		{"application/x-vnd.a /usr/bin/x match=(", nullptr, "", nullptr,
			nullptr, "bad pattern: Unmatched ( or \\(; line skipped"},
		{"application/x-vnd.a /usr/bin/x match=", nullptr, "", nullptr,
			nullptr, "bad pattern: an empty pattern; line skipped"},
		// Spelled out by the C library, these would take all memory...
		{"application/x-vnd.a /usr/bin/x match=((ab){100}c){1000}", nullptr,
			"", nullptr, nullptr, "bad pattern: too big once its repetitions "
				"are spelled out; line skipped"},
		{"application/x-vnd.a /usr/bin/x match=h++++++++++++++++++++", nullptr,
			"", nullptr, nullptr, "bad pattern: too big once its repetitions "
				"are spelled out; line skipped"},
		// A bracket that opens with a plain character is one atom, and a
		// count's upper bound is what it copies.
		{"application/x-vnd.a /usr/bin/x match=[a]((a{30}){30}){30}", nullptr,
			"", nullptr, nullptr, "bad pattern: too big once its repetitions "
				"are spelled out; line skipped"},
		{"application/x-vnd.a /usr/bin/x match=(a{1,30}){1,30}", nullptr,
			"", nullptr, nullptr, "bad pattern: too big once its repetitions "
				"are spelled out; line skipped"},
		// The bound: 500 copies, a sequence's own one among them, and not
		// one more.
		{"application/x-vnd.a /usr/bin/x match=x{499}", "/usr/bin/x", "",
			kXs499.c_str(), "xxx", nullptr},
		{"application/x-vnd.a /usr/bin/x match=x{500}", nullptr, "",
			nullptr, nullptr, "bad pattern: too big once its repetitions "
				"are spelled out; line skipped"},
		// ...but repetitions side by side add up, and do not multiply.
		{"application/x-vnd.a /usr/bin/x match=a+b+c+d+e+f+g+h+i+j+k+l+m+n+o+p+"
			"q+r+s+t+|[a-z]{200} [{0-9]{200}", "/usr/bin/x", "",
			"abcdefghijklmnopqrst", "abcdefghijklmnopqrs", nullptr},
		// A repetition repeated again, which POSIX leaves undefined and the
		// C library takes minutes to compile, even short; in parentheses it
		// is one.
		{"application/x-vnd.a /usr/bin/x match=a?{0,3}+", nullptr, "", nullptr,
			nullptr, "bad pattern: a repetition of a repetition (put the "
				"first in parentheses); line skipped"},
		{"application/x-vnd.a /usr/bin/x match=^(a?){0,3}$", "/usr/bin/x", "",
			"aa", "aaaa", nullptr},
		{"application/x-vnd.r /usr/bin/x pidfile=run/x.pid", nullptr, "",
			nullptr, nullptr,
			"the pid file is not an absolute path; line skipped"},
		{"application/x-vnd.a match=x", nullptr, "", nullptr, nullptr,
			"not a \"signature absolute-path\" pair; line skipped"},
	};
	for (const Row& row : rows) {
		SignatureTable table;
		std::optional<SignatureTable::Entry> read = ReadLine(table, row.line,
			row.executable, row.pidFile, row.problem);
		if (!read.has_value())
			continue;
		const SignatureTable::Entry& entry = *read;
		EXPECT_EQ(entry.pattern != nullptr, row.matched != nullptr) << row.line;
		if (row.matched != nullptr) {
			EXPECT_TRUE(entry.pattern->Matches(row.matched)) << row.line;
			EXPECT_FALSE(entry.pattern->Matches(row.unmatched)) << row.line;
		}
	}
}


TEST(SignatureTable, ReadsTheMemoryAndTheUsersOfALine)
{
	struct Row {
		const char* line;
		const char* executable;  // null: the line is skipped, for `problem`
		const char* pidFile;
		MemoryScope memory;
		std::vector<uid_t> users;
		const char* problem;
	};
	const MemoryScope kProcess = MemoryScope::kProcess;
	const MemoryScope kTree = MemoryScope::kTree;
	const Row rows[] = {
		{"application/x-vnd.a /usr/sbin/nginx", "/usr/sbin/nginx", "",
			kProcess, {}, nullptr},
		{"application/x-vnd.a /usr/sbin/nginx memory=tree", "/usr/sbin/nginx",
			"", kTree, {}, nullptr},
		{"application/x-vnd.a /usr/sbin/nginx memory=process",
			"/usr/sbin/nginx", "", kProcess, {}, nullptr},
		// Options in any order; a pid file's path ends where one begins.
		{"application/x-vnd.r /opt/my redis/server user=root,nobody "
			"pidfile=/run/my redis/x.pid memory=tree ",
			"/opt/my redis/server", "/run/my redis/x.pid", kTree, {0, 65534},
			nullptr},
		// A pattern is the rest of the line, options' names and all.
		{"application/x-vnd.a /usr/bin/x user=nobody match=a memory=tree",
			"/usr/bin/x", "", kProcess, {65534},
			"the pattern holds memory=, which is taken as part of it: "
			"options go before match=, whose pattern runs to the end of the "
			"line (write [m]emory= if the pattern means the text)"},
		{"application/x-vnd.a /usr/bin/x memory=all", nullptr, "", kProcess,
			{}, "memory= is tree or process, not \"all\"; line skipped"},
		{"application/x-vnd.a /usr/bin/x memory=tree memory=tree", nullptr, "",
			kProcess, {}, "memory= is given twice; line skipped"},
		{"application/x-vnd.a /usr/bin/x user=nobody,no-such-user-here",
			nullptr, "", kProcess, {},
			"there is no user no-such-user-here; line skipped"},
		{"application/x-vnd.a /usr/bin/x user=nobody,", nullptr, "", kProcess,
			{}, "an empty user name in user=nobody,; line skipped"},
		{"application/x-vnd.a /usr/bin/x pidfile=/run/x.pid match=x", nullptr,
			"", kProcess, {},
			"match= and pidfile= cannot be given together; line skipped"},
	};
	for (const Row& row : rows) {
		SignatureTable table;
		std::optional<SignatureTable::Entry> read = ReadLine(table, row.line,
			row.executable, row.pidFile, row.problem);
		if (!read.has_value())
			continue;
		const SignatureTable::Entry& entry = *read;
		EXPECT_EQ(entry.memory, row.memory) << row.line;
		EXPECT_EQ(entry.users, row.users) << row.line;
	}
}


TEST(SignatureTable, ReadsTheSignalThatAsksALineToQuit)
{
	struct Row {
		const char* options;
		int quit;  // 0: the line is skipped, for `problem`
		const char* problem;
	};
	const char* const refused = "quit= is one of SIGINT, SIGQUIT, SIGTERM, "
		"SIGHUP, SIGUSR1, SIGUSR2, not ";
	const Row rows[] = {
		{"", SIGTERM, nullptr},
		{"quit=SIGINT", SIGINT, nullptr},
		{"quit=INT", SIGINT, nullptr},
		{"quit=SIGQUIT", SIGQUIT, nullptr},
		{"quit=QUIT memory=tree", SIGQUIT, nullptr},
		{"quit=SIGTERM", SIGTERM, nullptr},
		{"quit=TERM", SIGTERM, nullptr},
		{"quit=SIGHUP", SIGHUP, nullptr},
		{"quit=HUP", SIGHUP, nullptr},
		{"user=nobody quit=SIGUSR1 ", SIGUSR1, nullptr},
		{"quit=USR1", SIGUSR1, nullptr},
		{"quit=SIGUSR2", SIGUSR2, nullptr},
		{"quit=USR2", SIGUSR2, nullptr},
		{"quit=SIGKILL", 0, "\"SIGKILL\""},
		{"quit=KILL", 0, "\"KILL\""},
		{"quit=SIGSTOP", 0, "\"SIGSTOP\""},
		{"quit=sigint", 0, "\"sigint\""},
		{"quit=SIG", 0, "\"SIG\""},
		{"quit=2", 0, "\"2\""},
		{"quit=", 0, "\"\""},
		{"quit=SIGINT quit=SIGINT", 0, nullptr},
	};
	for (const Row& row : rows) {
		std::string line = std::string("application/x-vnd.a /usr/bin/x ")
			+ row.options;
		std::string problem = row.problem != nullptr
			? refused + std::string(row.problem) : "quit= is given twice";
		SignatureTable table;
		std::optional<SignatureTable::Entry> read = ReadLine(table, line.c_str(),
			row.quit == 0 ? nullptr : "/usr/bin/x", "",
			row.quit == 0 ? (problem + "; line skipped").c_str() : nullptr);
		if (read.has_value()) {
			EXPECT_EQ(read->quit, row.quit) << line;
		}
	}
}


// A pattern that holds an option's name took in what was meant as the
// option: the line is read as written, and says so. A bracket, or a name
// inside a word, says that the text is meant.
TEST(SignatureTable, SaysAnOptionThatAPatternTookIn)
{
	struct Row {
		const char* pattern;
		const char* option;  // null: nothing to say
	};
	const Row rows[] = {
		{"gunicorn memory=tree", "memory="},
		{"memory=tree", "memory="},
		{"redis\tuser=redis", "user="},
		{"x pidfile=/run/x.pid", "pidfile="},
		{"a quit=SIGINT pidfile=/run/x", "quit="},
		{"a [p]idfile=/run/x", nullptr},
		{"a --pidfile=/run/x", nullptr},
		{"x[[:space:]]+quit=SIGINT", nullptr},
		{"a match=b", nullptr},
	};
	for (const Row& row : rows) {
		std::string line = std::string("application/x-vnd.a /usr/bin/x match=")
			+ row.pattern;
		std::string problem;
		if (row.option != nullptr) {
			std::string option = row.option;
			problem = "the pattern holds " + option + ", which is taken as "
				"part of it: options go before match=, whose pattern runs to "
				"the end of the line (write [" + option.substr(0, 1) + "]"
				+ option.substr(1) + " if the pattern means the text)";
		}
		SignatureTable table;
		ReadLine(table, line.c_str(), "/usr/bin/x", "",
			row.option != nullptr ? problem.c_str() : nullptr);
	}
}


// Patterns are POSIX extended regular expressions: what the C library adds
// to them is refused, the line named, while a backslash in a bracket
// expression is one of its characters.
TEST(SignatureTable, PatternsAreThoseOfExtendedRegularExpressions)
{
	struct Row {
		const char* pattern;
		const char* problem;    // null: taken
		const char* matched;    // a command line it takes, when taken,
		const char* unmatched;  // and one it does not
	};
	const char* const backReference = "a back-reference (\\1 to \\9), "
		"which extended regular expressions lack";
	const char* const ordinary = "a backslash before an ordinary character "
		"(such as \\w or \\b; only one of ^.[$()|*+?{\\ may follow it)";
	const char* const noLowerBound = "an interval without its lower bound "
		"({,n}; write {0,n})";
	// Each level is a call in the checker, regcomp and the matcher.
	const std::string deep = std::string(101, '(') + "a"
		+ std::string(101, ')');
	const Row rows[] = {
		// Matching these takes time about the cube of the line's length.
		{"(.*)\\1x", backReference, nullptr, nullptr},
		{"(a)(b)\\2", backReference, nullptr, nullptr},
		{"^(x)\\9$", backReference, nullptr, nullptr},
		{"\\w+", ordinary, nullptr, nullptr},
		{"a\\W", ordinary, nullptr, nullptr},
		{"\\s", ordinary, nullptr, nullptr},
		{"\\S+", ordinary, nullptr, nullptr},
		{"\\bfoo\\b", ordinary, nullptr, nullptr},
		{"a\\B", ordinary, nullptr, nullptr},
		{"\\<foo\\>", ordinary, nullptr, nullptr},
		{"\\`foo\\'", ordinary, nullptr, nullptr},
		{"\\d", ordinary, nullptr, nullptr},
		{"a\\}", ordinary, nullptr, nullptr},
		{"\\0", ordinary, nullptr, nullptr},
		// The bracket holds the backslash; the \w after it is outside.
		{"[\\]\\w", ordinary, nullptr, nullptr},
		{"x{,3}", noLowerBound, nullptr, nullptr},
		{deep.c_str(), "parentheses nested more than 100 deep", nullptr,
			nullptr},
		{"(ab){,}", noLowerBound, nullptr, nullptr},
		// Left to the C library, which refuses it.
		{"x\\", "Trailing backslash", nullptr, nullptr},

		{"[\\d]+x", nullptr, "tool \\x", "tool cx"},
		{"^[\\w]$", nullptr, "\\", "a"},
		{"[\\]]", nullptr, "a\\]", "a]"},
		{"[^\\]x", nullptr, "ax", "\\x"},
		{"[[:digit:]\\]{2}", nullptr, "a1\\", "a1b"},
		{"\\^\\.\\[\\$\\(\\)\\|\\*\\+\\?\\{\\\\", nullptr,
			"^.[$()|*+?{\\", "^.[$()|*+?{"},
		{"^/usr/bin/x( -v)?( [0-9]{0,3})+$", nullptr, "/usr/bin/x -v 12 3",
			"/usr/bin/x -v 1234"},
		// A ')' that closes nothing is an ordinary character.
		{"a)", nullptr, "a)", "a"},
	};
	const std::string fileName = "/vol/beos/etc/app_signatures";
	std::string text = "# one line per row\n";
	std::vector<std::string> problems;
	std::vector<const Row*> taken;
	for (const Row& row : rows) {
		text += "application/x-vnd.a /usr/bin/x match=" + std::string(
			row.pattern) + "\n";
		size_t line = static_cast<size_t>(&row - rows) + 2;
		if (row.problem != nullptr) {
			problems.push_back(fileName + ":" + std::to_string(line)
				+ ": bad pattern: " + row.problem + "; line skipped");
		} else
			taken.push_back(&row);
	}
	SignatureTable table;
	table.Parse(text, fileName);

	EXPECT_EQ(table.Problems(), problems);
	ASSERT_EQ(table.Entries().size(), taken.size());
	for (size_t i = 0; i < taken.size(); i++) {
		const CommandPattern& pattern = *table.Entries()[i].pattern;
		EXPECT_TRUE(pattern.Matches(taken[i]->matched)) << taken[i]->pattern;
		EXPECT_FALSE(pattern.Matches(taken[i]->unmatched))
			<< taken[i]->pattern;
	}
}


// A pattern sees the first 4096 bytes of a command line, as if it ended
// there, however long the line.
TEST(SignatureTable, PatternSeesTheFirst4096BytesOfTheCommandLine)
{
	struct Row {
		const char* pattern;
		std::string commandLine;
		bool matched;
	};
	const std::string filler(4095, 'a');
	const Row rows[] = {
		{"b", filler + "b", true},
		{"b", filler + "ab", false},
		{"ab$", filler + "b", true},
		{"a$", filler + "ab", true},
		{"^a+b$", filler + "b", true},
		{"^a+b$", filler + "ab", false},
		{"(a|aa)*x", filler + filler + "x", false},
	};
	for (const Row& row : rows) {
		std::string problem;
		auto pattern = CommandPattern::Compile(row.pattern, problem);
		ASSERT_NE(pattern, nullptr) << row.pattern << ": " << problem;
		EXPECT_EQ(pattern->Matches(row.commandLine), row.matched)
			<< row.pattern << " against " << row.commandLine.size()
			<< " bytes";
	}
}


namespace {

std::vector<std::string>
Signatures(const SignatureTable& table)
{
	std::vector<std::string> signatures;
	for (const SignatureTable::Entry& entry : table.Entries())
		signatures.emplace_back(entry.signature);
	return signatures;
}

}


// A table that cannot be opened for want of descriptors is no table with
// nothing in it: the one read before stays in use, and it is said once
// while descriptors are short; once they are had, the file is read.
TEST_F(SignatureTableFile, KeepsTheTableReadBeforeWhileDescriptorsAreShort)
{
	const struct Step {
		const char* name;
		const char* signature;  // the table the file holds
		bool short_;
		std::vector<std::string> counted;
		const char* said;  // after the fault; null: nothing
	} steps[] = {
		{"short before any table", "application/x-vnd.first", true, {},
			"; no program counts as an application until it can be read\n"},
		{"had again", "application/x-vnd.first", false,
			{"application/x-vnd.first"}, nullptr},
		{"short after a change", "application/x-vnd.second", true,
			{"application/x-vnd.first"},
			"; the table read before is kept until it can be read\n"},
		{"had again after the change", "application/x-vnd.second", false,
			{"application/x-vnd.second"}, nullptr},
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.name);
		Write("beos/etc/app_signatures", std::string(step.signature)
			+ " /bin/true\n");
		testing::internal::CaptureStderr();
		std::vector<std::string> first, second;
		{
			std::optional<DescriptorsTaken> taken;
			if (step.short_)
				taken.emplace();
			first = Signatures(*SignatureTable::Current());
			second = Signatures(*SignatureTable::Current());
		}
		std::string said = testing::internal::GetCapturedStderr();

		EXPECT_EQ(first, step.counted);
		EXPECT_EQ(second, step.counted);
		if (step.said == nullptr) {
			EXPECT_EQ(said, "");
			continue;
		}
		EXPECT_TRUE(said.starts_with("platform: the signature table "
			+ SignatureTable::Path() + " ")) << said;
		EXPECT_TRUE(said.ends_with(std::string(": Too many open files")
			+ step.said)) << said;
		EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
	}
}
