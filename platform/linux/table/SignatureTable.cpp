#include "linux/table/SignatureTable.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <set>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "linux/host/BootVolume.h"
#include "linux/host/TrustedPath.h"
#include "linux/host/UserDatabase.h"
#include "linux/process/Proc.h"
#include "linux/support/CountedWords.h"
#include "linux/support/Descriptors.h"
#include "linux/support/FileDescriptor.h"
#include "linux/support/SayOnce.h"
#include "linux/support/Warn.h"

namespace BPrivate {

namespace {

std::string
Trim(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t\r");
	if (start == std::string::npos)
		return std::string();
	size_t end = text.find_last_not_of(" \t\r");
	return text.substr(start, end - start + 1);
}


const char* const kWhat = "the signature table";

// Skipped lines named one by one; those after them are counted.
const size_t kProblemsNamed = 20;
// How much of a problem's text is said: a line may hold a path or a value
// of a megabyte.
const size_t kProblemShown = 300;


std::string
Shortened(const std::string& text)
{
	return text.size() <= kProblemShown ? text
		: text.substr(0, kProblemShown) + "...";
}


// Why a path cannot be one that the kernel takes, if it cannot.
std::string
PathTooLong(const std::string& path)
{
	if (path.size() >= PATH_MAX) {
		return "the path is " + Thousands(path.size()) + " bytes long, more "
			"than the " + std::to_string(PATH_MAX - 1) + " a path may hold";
	}
	for (size_t start = 0; start < path.size();) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		if (end - start > NAME_MAX) {
			return "a name in the path is " + Thousands(end - start)
				+ " bytes long, more than the " + std::to_string(NAME_MAX)
				+ " a name may hold";
		}
		start = end + 1;
	}
	return std::string();
}


const char* const kOptions[] = {"memory=", "user=", "quit=", "match=",
	"pidfile="};


// The signals a quit request may be, by the names they are written as.
const struct {
	const char* name;
	int number;
} kQuitSignals[] = {
	{"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGTERM", SIGTERM},
	{"SIGHUP", SIGHUP}, {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},
};


// The signal that a quit= value names, with or without its "SIG"; false,
// with the fault in `problem`, when it is not one of kQuitSignals.
bool
ParseQuitSignal(const std::string& value, int& number, std::string& problem)
{
	std::string names;
	for (const auto& quit : kQuitSignals) {
		if (value == quit.name || value == quit.name + 3) {
			number = quit.number;
			return true;
		}
		names += names.empty() ? quit.name : std::string(", ") + quit.name;
	}
	problem = "quit= is one of " + names + ", not \"" + value + "\"";
	return false;
}


// The first word of the pattern that is an option's name and "=" (at its
// start or after a blank), which the pattern took in as it runs to the end
// of the line; empty when none is.
std::string
OptionInPattern(const std::string& pattern)
{
	for (size_t i = 0; i < pattern.size(); i++) {
		if (i > 0 && pattern[i - 1] != ' ' && pattern[i - 1] != '\t')
			continue;
		for (const char* option : kOptions) {
			if (strcmp(option, "match=") != 0
				&& pattern.compare(i, strlen(option), option) == 0)
				return option;
		}
	}
	return std::string();
}


// Where the next option begins at or after `from`: the first option's name
// after a blank; npos when there is none.
size_t
FindOption(const std::string& rest, size_t from)
{
	for (size_t i = from > 0 ? from : 1; i < rest.size(); i++) {
		if (rest[i - 1] != ' ' && rest[i - 1] != '\t')
			continue;
		for (const char* option : kOptions) {
			if (rest.compare(i, strlen(option), option) == 0)
				return i;
		}
	}
	return std::string::npos;
}


// The users a comma-separated list names, looked up in the user database;
// false, with the fault in `problem`, when one is none.
bool
ParseUsers(const std::string& list, std::vector<uid_t>& users,
	std::string& problem)
{
	for (size_t start = 0; start <= list.size();) {
		size_t end = list.find(',', start);
		if (end == std::string::npos)
			end = list.size();
		std::string name = list.substr(start, end - start);
		start = end + 1;
		if (name.empty()) {
			problem = "an empty user name in user=" + list;
			return false;
		}
		uid_t user;
		if (!FindUser(name, user, problem))
			return false;
		users.push_back(user);
	}
	return true;
}


// Reads the options that follow the path, from `marker` on, into the
// entry; false, with the fault in `problem`, when one is not an option.
// A line that is read but looks mistaken says so in `warning`.
bool
ParseOptions(const std::string& rest, size_t marker,
	SignatureTable::Entry& entry, std::string& problem, std::string& warning)
{
	std::set<std::string> given;
	while (marker != std::string::npos) {
		size_t equals = rest.find('=', marker);
		std::string option = rest.substr(marker, equals - marker);
		// A pattern is the rest of the line; any other value runs to the
		// next option.
		size_t next = option == "match"
			? std::string::npos : FindOption(rest, equals + 1);
		std::string value = rest.substr(equals + 1,
			next == std::string::npos ? std::string::npos : next - equals - 1);
		marker = next;
		if (!given.insert(option).second) {
			problem = option + "= is given twice";
			return false;
		}
		if (given.count("match") != 0 && given.count("pidfile") != 0) {
			problem = "match= and pidfile= cannot be given together";
			return false;
		}
		if (option == "match") {
			entry.pattern = CommandPattern::Compile(value, problem);
			if (entry.pattern == nullptr) {
				problem = "bad pattern: " + problem;
				return false;
			}
			std::string swallowed = OptionInPattern(value);
			if (!swallowed.empty()) {
				warning = "the pattern holds " + swallowed + ", which is taken "
					"as part of it: options go before match=, whose pattern "
					"runs to the end of the line (write ["
					+ swallowed.substr(0, 1) + "]" + swallowed.substr(1)
					+ " if the pattern means the text)";
			}
		} else if (option == "pidfile") {
			entry.pidFile = Trim(value);
			if (entry.pidFile.empty() || entry.pidFile[0] != '/') {
				problem = "the pid file is not an absolute path";
				return false;
			}
			problem = PathTooLong(entry.pidFile);
			if (!problem.empty()) {
				problem = "the pid file: " + problem;
				return false;
			}
		} else if (option == "memory") {
			value = Trim(value);
			if (value != "tree" && value != "process") {
				problem = "memory= is tree or process, not \"" + value + "\"";
				return false;
			}
			entry.memory = value == "tree"
				? MemoryScope::kTree : MemoryScope::kProcess;
		} else if (option == "quit") {
			if (!ParseQuitSignal(Trim(value), entry.quit, problem))
				return false;
		} else if (!ParseUsers(Trim(value), entry.users, problem))
			return false;
	}
	return true;
}


}


std::string
SignatureTable::Path()
{
	return BootPath("/boot/beos/etc/app_signatures");
}


std::shared_ptr<const SignatureTable>
SignatureTable::Current()
{
	// Never destroyed: the platform thread may still ask while the process
	// exits.
	struct Cache {
		std::mutex lock;
		std::shared_ptr<const SignatureTable> table;
		struct stat known = {};
		std::string path;
		std::string problem;  // why the file as known is not trusted
		// Whether a want of descriptors was said since a table was last
		// read.
		bool shortSaid = false;
	};
	static Cache& cache = *new Cache;
	std::shared_ptr<const SignatureTable>& table = cache.table;
	struct stat& known = cache.known;
	std::string& path = cache.path;

	std::lock_guard<std::mutex> guard(cache.lock);
	std::string currentPath = Path();
	// The whole way to the file is looked at each time: a folder on it may
	// have changed, where the file has not.
	TrustedPath file = TrustedPath::Open(currentPath, TrustedPath::kPlainFile);
	std::string problem = file.Describe(kWhat, geteuid());
	const struct stat& st = file.status;
	if (table != nullptr && currentPath == path && problem == cache.problem
		&& st.st_ino == known.st_ino && st.st_dev == known.st_dev
		&& st.st_mode == known.st_mode && st.st_uid == known.st_uid
		&& st.st_size == known.st_size
		&& st.st_mtim.tv_sec == known.st_mtim.tv_sec
		&& st.st_mtim.tv_nsec == known.st_mtim.tv_nsec
		// A copy that keeps the old time (cp -p, touch -r) still changes
		// the change time, which nobody can set.
		&& st.st_ctim.tv_sec == known.st_ctim.tv_sec
		&& st.st_ctim.tv_nsec == known.st_ctim.tv_nsec)
		return table;

	// A want of descriptors says nothing of the file: the table read before
	// is kept, and the file read again when next asked.
	if (IsDescriptorShortage(file.error)) {
		if (!cache.shortSaid) {
			cache.shortSaid = true;
			Warn(problem + (table != nullptr ? "; the table read before is "
				"kept until it can be read" : "; no program counts as an "
				"application until it can be read"));
		}
		if (table == nullptr)
			return std::make_shared<SignatureTable>();
		return table;
	}
	cache.shortSaid = false;

	std::string refusal;
	std::shared_ptr<SignatureTable> fresh = Read(file, currentPath, refusal);
	if (fresh == nullptr && !refusal.empty()) {
		// Too large: the table read before from that file, if any, stays.
		bool keeps = table != nullptr && !table->IsEmpty()
			&& path == currentPath;
		SayOnce(refusal + (keeps
			? "; it is refused, and the table read before stays"
			: "; it is refused"));
		if (!keeps)
			table = std::make_shared<SignatureTable>();
		path = currentPath;
		known = st;
		cache.problem = problem;
		return table;
	}
	if (fresh == nullptr)
		fresh = std::make_shared<SignatureTable>();
	if (!refusal.empty())
		SayOnce(refusal + "; it is ignored");
	if (file.IsMissing()) {
		std::vector<std::string> instances = InstancesWithTables();
		if (!instances.empty()) {
			SayOnce(DescribeInstances(currentPath, instances)
				+ ": start one with VARNOCK_INSTANCE=NAME (systemctl start "
				"varnock@NAME)");
		}
	}
	// Said as each version of the file is first read.
	for (const std::string& line : fresh->Problems())
		fprintf(stderr, "%s\n", line.c_str());
	// Each path looked at once, however many lines name it; the first
	// lines named, the others counted.
	std::map<std::string, bool> missing;
	size_t named = 0;
	for (const Entry& entry : fresh->Entries()) {
		auto [looked, added] = missing.try_emplace(entry.executable, false);
		if (added)
			looked->second = IsMissing(entry.executable);
		if (looked->second && ++named <= kProblemsNamed) {
			Warn(Shortened(DescribeMissing(currentPath, entry)));
		}
	}
	if (named > kProblemsNamed) {
		Warn(currentPath + ": and " + Thousands(named - kProblemsNamed)
			+ " more lines name executables that do not exist");
	}
	table = fresh;
	path = currentPath;
	known = st;
	cache.problem = problem;
	return table;
}


std::shared_ptr<SignatureTable>
SignatureTable::Read(const TrustedPath& file, const std::string& fileName,
	std::string& refusal)
{
	refusal = file.Describe(kWhat, geteuid());
	auto table = std::make_shared<SignatureTable>();
	if (!refusal.empty() || !file.IsTrusted())
		return table;
	// One byte past the limit tells a file that grew since it was looked
	// at; no more is read.
	std::string text;
	if (static_cast<size_t>(file.status.st_size) <= kSizeLimit
		&& !ReadWhole(file.descriptor.Get(), text, kSizeLimit + 1))
		return nullptr;
	if (static_cast<size_t>(file.status.st_size) > kSizeLimit
		|| text.size() > kSizeLimit) {
		refusal = std::string(kWhat) + " " + fileName + " holds "
			+ Thousands(std::max(static_cast<size_t>(file.status.st_size),
				text.size()))
			+ " bytes, more than the " + Thousands(kSizeLimit)
			+ " a table may hold";
		return nullptr;
	}
	table->Parse(text, fileName);
	return table;
}


bool
SignatureTable::IsMissing(const std::string& path)
{
	struct stat st;
	return stat(path.c_str(), &st) != 0
		&& (errno == ENOENT || errno == ENOTDIR);
}


std::vector<std::string>
SignatureTable::InstancesWithTables()
{
	std::vector<std::string> instances;
	if (!InstanceName().empty())
		return instances;
	std::string table = Path();
	size_t slash = table.find_last_of('/');
	if (slash == std::string::npos)
		return instances;
	std::string folder = table.substr(0, slash);
	std::string name = table.substr(slash + 1);
	DIR* listing = opendir(folder.empty() ? "/" : folder.c_str());
	if (listing == nullptr)
		return instances;
	while (dirent* entry = readdir(listing)) {
		struct stat st;
		if (IsPlainInstanceName(entry->d_name)
			&& stat((folder + "/" + entry->d_name + "/" + name).c_str(),
				&st) == 0)
			instances.push_back(entry->d_name);
	}
	closedir(listing);
	std::sort(instances.begin(), instances.end());
	return instances;
}


std::string
SignatureTable::DescribeInstances(const std::string& fileName,
	const std::vector<std::string>& instances)
{
	std::string names;
	for (const std::string& instance : instances)
		names += (names.empty() ? "" : ", ") + instance;
	return std::string(kWhat) + " " + fileName + " does not exist, but the "
		+ (instances.size() == 1 ? "instance " + names + " has a table of "
			"its own" : "instances " + names + " have tables of their own");
}


bool
SignatureTable::Names(const std::string& signature) const
{
	for (const Entry& entry : fEntries) {
		if (entry.signature == signature)
			return true;
	}
	return false;
}


std::string
SignatureTable::DescribeUnnamed(const std::string& fileName,
	const std::string& signature) const
{
	// The first lines named, the others counted: a table may hold
	// hundreds of thousands, and what is said is kept to be said once.
	std::string lines;
	for (size_t i = 0; i < fEntries.size() && i < kProblemsNamed; i++) {
		lines += (lines.empty() ? "" : ", ") + fEntries[i].signature
			+ " (line " + std::to_string(fEntries[i].line) + ")";
	}
	if (fEntries.size() > kProblemsNamed) {
		lines += " and " + Thousands(fEntries.size() - kProblemsNamed)
			+ " more lines";
	}
	return "no line of " + std::string(kWhat) + " " + fileName + " names "
		+ signature + "; its lines name " + lines;
}


std::string
SignatureTable::QuitSignalName(int number)
{
	for (const auto& quit : kQuitSignals) {
		if (quit.number == number)
			return quit.name;
	}
	return "signal " + std::to_string(number);
}


std::string
SignatureTable::DescribeMissing(const std::string& fileName,
	const Entry& entry)
{
	return std::string(kWhat) + " " + fileName + " line "
		+ std::to_string(entry.line) + " names " + entry.executable
		+ ", which does not exist";
}


void
SignatureTable::Parse(const std::string& text, const std::string& fileName)
{
	fEntries.clear();
	fProblems.clear();
	size_t skipped = 0;
	size_t warned = 0;
	auto skip = [&](const std::string& problem) {
		if (++skipped <= kProblemsNamed)
			fProblems.push_back(Shortened(problem) + "; line skipped");
	};
	size_t lineNumber = 0;
	for (size_t start = 0; start < text.size();) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string line = Trim(text.substr(start, end - start));
		start = end + 1;
		lineNumber++;
		if (line.empty() || line[0] == '#')
			continue;

		size_t gap = line.find_first_of(" \t");
		std::string signature = line.substr(0, gap);
		std::string rest = gap == std::string::npos
			? std::string() : Trim(line.substr(gap));
		std::string where = fileName + ":" + std::to_string(lineNumber) + ": ";
		Entry entry;
		entry.signature = signature;
		entry.line = lineNumber;
		entry.executable = rest;
		size_t marker = FindOption(rest, 0);
		if (marker != std::string::npos)
			entry.executable = Trim(rest.substr(0, marker));
		if (signature.find('/') == std::string::npos
			|| entry.executable.empty() || entry.executable[0] != '/') {
			skip(where + "not a \"signature absolute-path\" pair");
			continue;
		}
		std::string problem = PathTooLong(entry.executable);
		std::string warning;
		if (!problem.empty()
			|| !ParseOptions(rest, marker, entry, problem, warning)) {
			skip(where + problem);
			continue;
		}
		if (!warning.empty() && ++warned <= kProblemsNamed)
			fProblems.push_back(Shortened(where + warning));
		fEntries.push_back(std::move(entry));
	}
	// A table is kept for as long as it is in use: none of the room that
	// the vector grew into is wanted.
	fEntries.shrink_to_fit();
	if (skipped > kProblemsNamed) {
		fProblems.push_back(fileName + ": and "
			+ Thousands(skipped - kProblemsNamed) + " more lines skipped");
	}
	if (warned > kProblemsNamed) {
		fProblems.push_back(fileName + ": and "
			+ Thousands(warned - kProblemsNamed) + " more lines whose "
			"patterns hold an option's name");
	}
}

}
