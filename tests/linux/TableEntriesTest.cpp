// The signature table's entries as the table keeps them: each line with
// its own options, whether looked at in turn, by index or in a copy.
#include <gtest/gtest.h>

#include <memory>
#include <signal.h>
#include <string>
#include <string_view>
#include <vector>

#include "linux/table/SignatureTable.h"

using namespace BPrivate;

namespace {

// What a line is read as.
struct Read {
	std::string signature;
	std::string executable;
	std::string pidFile;
	std::string pattern;  // its text; empty for none
	MemoryScope memory;
	int quit;
	std::vector<uid_t> users;
	size_t line;

	bool operator==(const Read&) const = default;
};


Read
ReadOf(const SignatureTable::Entry& entry)
{
	return Read{std::string(entry.signature), std::string(entry.executable),
		std::string(entry.pidFile),
		entry.pattern != nullptr ? entry.pattern->Text() : std::string(),
		entry.memory, entry.quit, entry.users, entry.line};
}


std::ostream&
operator<<(std::ostream& stream, const Read& read)
{
	return stream << "line " << read.line << ": " << read.signature << " "
		<< read.executable << " pidfile=" << read.pidFile << " match="
		<< read.pattern << " quit=" << read.quit << " users="
		<< read.users.size();
}


const MemoryScope kProcess = MemoryScope::kProcess;
const MemoryScope kTree = MemoryScope::kTree;

// Lines with options among lines without, at the start, in the middle and
// at the end, and lines that are not read between them.
const char* const kTable =
	"application/x-vnd.a /bin/a pidfile=/run/a.pid\n"
	"application/x-vnd.b /bin/b\n"
	"# a comment\n"
	"application/x-vnd.c /bin/c\n"
	"not a line\n"
	"application/x-vnd.d /bin/d user=root quit=HUP match=^d +-x\n"
	"application/x-vnd.e /bin/e memory=tree\n"
	"application/x-vnd.f /bin/f\n"
	"application/x-vnd.g /bin/a pidfile=/run/a.pid quit=INT\n";

const std::vector<Read> kRead = {
	{"application/x-vnd.a", "/bin/a", "/run/a.pid", "", kProcess, SIGTERM,
		{}, 1},
	{"application/x-vnd.b", "/bin/b", "", "", kProcess, SIGTERM, {}, 2},
	{"application/x-vnd.c", "/bin/c", "", "", kProcess, SIGTERM, {}, 4},
	{"application/x-vnd.d", "/bin/d", "", "^d +-x", kProcess, SIGHUP, {0}, 6},
	{"application/x-vnd.e", "/bin/e", "", "", kTree, SIGTERM, {}, 7},
	{"application/x-vnd.f", "/bin/f", "", "", kProcess, SIGTERM, {}, 8},
	{"application/x-vnd.g", "/bin/a", "/run/a.pid", "", kProcess, SIGINT, {},
		9},
};

}


TEST(TableEntries, KeepEachLinesOptionsWithIt)
{
	auto table = std::make_shared<SignatureTable>();
	table->Parse(kTable, "t");
	ASSERT_EQ(table->Entries().size(), kRead.size());

	std::vector<Read> inTurn, byIndex;
	for (const SignatureTable::Entry& entry : table->Entries())
		inTurn.push_back(ReadOf(entry));
	for (size_t i = kRead.size(); i-- > 0;)
		byIndex.insert(byIndex.begin(), ReadOf(table->Entries()[i]));
	EXPECT_EQ(inTurn, kRead);
	EXPECT_EQ(byIndex, kRead);

	// A copy keeps texts of its own.
	SignatureTable::EntryList entries = table->Entries();
	SignatureTable copy(std::vector<SignatureTable::Entry>(entries.begin(),
		entries.end()));
	table.reset();
	std::vector<Read> copied;
	for (const SignatureTable::Entry& entry : copy.Entries())
		copied.push_back(ReadOf(entry));
	EXPECT_EQ(copied, kRead);
}


TEST(TableEntries, NameEachPathOnce)
{
	SignatureTable table;
	table.Parse(kTable, "t");
	EXPECT_EQ(table.Executables(), (std::vector<std::string_view>{"/bin/a",
		"/bin/b", "/bin/c", "/bin/d", "/bin/e", "/bin/f"}));
	EXPECT_EQ(table.PidFiles(), std::vector<std::string_view>{"/run/a.pid"});

	SignatureTable empty;
	empty.Parse("# nothing\n", "t");
	EXPECT_TRUE(empty.Executables().empty());
	EXPECT_TRUE(empty.PidFiles().empty());
}


// A held line keeps its texts and options once its table is gone, as a
// running application's line outlives the table it was read in.
TEST(TableEntries, HeldLineOutlivesItsTable)
{
	std::shared_ptr<const SignatureTable::Entry> held;
	{
		auto table = std::make_shared<SignatureTable>();
		table->Parse("application/x-vnd.a /bin/a\n"
			"application/x-vnd.b /opt/b tool pidfile=/run/b.pid quit=HUP\n",
			"/vol/beos/etc/app_signatures");
		ASSERT_EQ(table->Entries().size(), 2u);
		held = SignatureTable::Hold(table->Entries()[1]);
	}
	EXPECT_EQ(held->signature, "application/x-vnd.b");
	EXPECT_EQ(held->executable, "/opt/b tool");
	EXPECT_EQ(held->pidFile, "/run/b.pid");
	EXPECT_EQ(held->quit, SIGHUP);
	EXPECT_EQ(held->line, 2u);
}
