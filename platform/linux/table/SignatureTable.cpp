#include "linux/table/SignatureTable.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <mutex>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/host/BootVolume.h"
#include "linux/host/TrustedPath.h"
#include "linux/process/Proc.h"
#include "linux/support/CountedWords.h"
#include "linux/support/Descriptors.h"
#include "linux/support/FileDescriptor.h"
#include "linux/support/SayOnce.h"
#include "linux/support/Warn.h"
#include "linux/table/TableLine.h"

namespace BPrivate {

namespace {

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


// What Current knows of the file it last read. Never destroyed: the
// platform thread may still ask while the process exits.
struct Cache {
	std::mutex lock;
	std::shared_ptr<const SignatureTable> table;
	struct stat known = {};
	std::string path;
	std::string problem;  // why the file as known is not trusted
	// Whether a want of descriptors was said since a table was last read.
	bool shortSaid = false;
};


bool
SameTime(const struct timespec& one, const struct timespec& other)
{
	return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}


// Whether the file is as it was when last read. A copy that keeps the old
// time (cp -p, touch -r) still changes the change time, which nobody can
// set.
bool
IsKnown(const Cache& cache, const std::string& path,
	const std::string& problem, const struct stat& st)
{
	const struct stat& known = cache.known;
	return cache.table != nullptr && path == cache.path
		&& problem == cache.problem && st.st_ino == known.st_ino
		&& st.st_dev == known.st_dev && st.st_mode == known.st_mode
		&& st.st_uid == known.st_uid && st.st_size == known.st_size
		&& SameTime(st.st_mtim, known.st_mtim)
		&& SameTime(st.st_ctim, known.st_ctim);
}


// The table read before from the same path, kept while the file cannot be
// opened for want of descriptors, which says nothing of the file: it is
// read again when next asked.
std::shared_ptr<const SignatureTable>
KeepForWantOfDescriptors(Cache& cache, const std::string& path,
	const std::string& problem)
{
	bool keeps = cache.table != nullptr && cache.path == path;
	if (!cache.shortSaid) {
		cache.shortSaid = true;
		Warn(problem + (keeps ? "; the table read before is kept until it "
			"can be read" : "; no program counts as an application until it "
			"can be read"));
	}
	return keeps ? cache.table : std::make_shared<SignatureTable>();
}


void
Remember(Cache& cache, std::shared_ptr<const SignatureTable> table,
	const std::string& path, const struct stat& st, const std::string& problem)
{
	cache.table = std::move(table);
	cache.path = path;
	cache.known = st;
	cache.problem = problem;
}


// Of a file too large: the table read before from that file, if any,
// stays.
void
Refuse(Cache& cache, const std::string& refusal, const std::string& path)
{
	bool keeps = cache.table != nullptr && !cache.table->IsEmpty()
		&& cache.path == path;
	SayOnce(refusal + (keeps
		? "; it is refused, and the table read before stays"
		: "; it is refused"));
	if (!keeps)
		cache.table = std::make_shared<SignatureTable>();
}


// The executables of the table's lines that do not exist, each path looked
// at once however many lines name it; the first lines named, the others
// counted.
void
SayMissingExecutables(const SignatureTable& table, const std::string& path)
{
	std::vector<std::string_view> executables = table.Executables();
	std::vector<bool> missing(executables.size());
	for (size_t i = 0; i < executables.size(); i++)
		missing[i] = SignatureTable::IsMissing(executables[i]);
	size_t named = 0;
	for (const SignatureTable::Entry& entry : table.Entries()) {
		size_t index = static_cast<size_t>(std::lower_bound(
			executables.begin(), executables.end(), entry.executable)
			- executables.begin());
		if (missing[index] && ++named <= kProblemsNamed)
			Warn(Shortened(SignatureTable::DescribeMissing(path, entry)));
	}
	if (named > kProblemsNamed) {
		Warn(path + ": and " + Thousands(named - kProblemsNamed)
			+ " more lines name executables that do not exist");
	}
}


// What is said as each version of the file is first read.
void
SayRead(const TrustedPath& file, const SignatureTable& table,
	const std::string& path)
{
	if (file.IsMissing()) {
		std::vector<std::string> instances
			= SignatureTable::InstancesWithTables();
		if (!instances.empty()) {
			SayOnce(SignatureTable::DescribeInstances(path, instances)
				+ ": start one with VARNOCK_INSTANCE=NAME (systemctl start "
				"varnock@NAME)");
		}
	}
	for (const std::string& line : table.Problems())
		fprintf(stderr, "%s\n", line.c_str());
	SayMissingExecutables(table, path);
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
	static Cache& cache = *new Cache;
	std::lock_guard<std::mutex> guard(cache.lock);
	std::string path = Path();
	// The whole way to the file is looked at each time: a folder on it may
	// have changed, where the file has not.
	TrustedPath file = TrustedPath::Open(path, TrustedPath::kPlainFile);
	std::string problem = file.Describe(kWhat, geteuid());
	if (IsKnown(cache, path, problem, file.status))
		return cache.table;
	if (IsDescriptorShortage(file.error))
		return KeepForWantOfDescriptors(cache, path, problem);
	cache.shortSaid = false;

	std::string refusal;
	std::shared_ptr<SignatureTable> fresh = Read(file, path, refusal);
	if (fresh == nullptr && !refusal.empty())
		Refuse(cache, refusal, path);
	else {
		if (fresh == nullptr)
			fresh = std::make_shared<SignatureTable>();
		if (!refusal.empty())
			SayOnce(refusal + "; it is ignored");
		SayRead(file, *fresh, path);
		cache.table = fresh;
	}
	Remember(cache, cache.table, path, file.status, problem);
	return cache.table;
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
		&& !ReadWhole(file.descriptor.Get(), text, kSizeLimit + 1)) {
		// Not an empty table: the one read before stays.
		int error = errno;
		refusal = std::string(kWhat) + " " + fileName + " cannot be read: "
			+ strerror(error);
		return nullptr;
	}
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
SignatureTable::IsMissing(std::string_view path)
{
	struct stat st;
	return stat(std::string(path).c_str(), &st) != 0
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
	for (const Entry& entry : Entries()) {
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
	for (size_t i = 0; i < fLines.size() && i < kProblemsNamed; i++) {
		lines += (lines.empty() ? "" : ", ")
			+ std::string(TextAt(fLines[i].text)) + " (line "
			+ std::to_string(fLines[i].number) + ")";
	}
	if (fLines.size() > kProblemsNamed) {
		lines += " and " + Thousands(fLines.size() - kProblemsNamed)
			+ " more lines";
	}
	return "no line of " + std::string(kWhat) + " " + fileName + " names "
		+ signature + "; its lines name " + lines;
}


std::string
SignatureTable::DescribeMissing(const std::string& fileName,
	const Entry& entry)
{
	return std::string(kWhat) + " " + fileName + " line "
		+ std::to_string(entry.line) + " names " + std::string(entry.executable)
		+ ", which does not exist";
}


void
SignatureTable::Parse(const std::string& text, const std::string& fileName)
{
	Clear();
	// What is kept of a line takes no more room than the line: the text
	// never grows into another block.
	fText.reserve(text.size() + 1);
	size_t skipped = 0;
	size_t warned = 0;
	size_t number = 0;
	for (size_t start = 0; start < text.size();) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string_view line = Trim(std::string_view(text).substr(start,
			end - start));
		start = end + 1;
		number++;
		if (!line.empty() && line[0] != '#')
			ParseLine(line, number, fileName, skipped, warned);
	}
	// A table is kept for as long as it is in use: none of the room that
	// it grew into is wanted.
	fText.shrink_to_fit();
	fLines.shrink_to_fit();
	fOptions.shrink_to_fit();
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


void
SignatureTable::ParseLine(std::string_view line, size_t number,
	const std::string& fileName, size_t& skipped, size_t& warned)
{
	Entry entry;
	std::string problem, warning;
	auto where = [&] {
		return fileName + ":" + std::to_string(number) + ": ";
	};
	if (!ReadTableLine(line, entry, problem, warning)) {
		if (++skipped <= kProblemsNamed)
			fProblems.push_back(Shortened(where() + problem) + "; line skipped");
		return;
	}
	if (!warning.empty() && ++warned <= kProblemsNamed)
		fProblems.push_back(Shortened(where() + warning));
	entry.line = number;
	Add(entry);
}


SignatureTable::SignatureTable(const std::vector<Entry>& entries)
{
	for (const Entry& entry : entries)
		Add(entry);
}


void
SignatureTable::Clear()
{
	fText.clear();
	fLines.clear();
	fOptions.clear();
	fProblems.clear();
}


void
SignatureTable::Add(const Entry& entry)
{
	Line line{AddText(entry.signature), static_cast<uint32>(entry.line)};
	AddText(entry.executable);
	if (!entry.pidFile.empty() || entry.pattern != nullptr
		|| !entry.users.empty() || entry.memory != MemoryScope::kProcess
		|| entry.quit != SIGTERM) {
		fOptions.push_back(Options{static_cast<uint32>(fLines.size()),
			entry.pidFile.empty() ? kNone : AddText(entry.pidFile),
			entry.memory, entry.quit, entry.pattern, entry.users});
	}
	fLines.push_back(line);
}


uint32
SignatureTable::AddText(std::string_view text)
{
	uint32 offset = static_cast<uint32>(fText.size());
	fText.append(text);
	fText += '\0';
	return offset;
}


std::string_view
SignatureTable::TextAt(uint32 offset) const
{
	return std::string_view(fText.data() + offset);
}


SignatureTable::Entry
SignatureTable::EntryAt(size_t index) const
{
	auto options = std::lower_bound(fOptions.begin(), fOptions.end(), index,
		[](const Options& one, size_t line) { return one.line < line; });
	return EntryAt(index, static_cast<size_t>(options - fOptions.begin()));
}


SignatureTable::Entry
SignatureTable::EntryAt(size_t index, size_t options) const
{
	const Line& line = fLines[index];
	Entry entry;
	entry.signature = TextAt(line.text);
	entry.executable = TextAt(line.text
		+ static_cast<uint32>(entry.signature.size()) + 1);
	entry.line = line.number;
	if (options < fOptions.size() && fOptions[options].line == index) {
		const Options& given = fOptions[options];
		if (given.pidFile != kNone)
			entry.pidFile = TextAt(given.pidFile);
		entry.memory = given.memory;
		entry.quit = given.quit;
		entry.pattern = given.pattern;
		entry.users = given.users;
	}
	return entry;
}


std::vector<std::string_view>
SignatureTable::Executables() const
{
	std::vector<std::string_view> paths;
	paths.reserve(fLines.size());
	for (const Line& line : fLines) {
		std::string_view signature = TextAt(line.text);
		paths.push_back(TextAt(line.text
			+ static_cast<uint32>(signature.size()) + 1));
	}
	std::sort(paths.begin(), paths.end());
	paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
	return paths;
}


std::vector<std::string_view>
SignatureTable::PidFiles() const
{
	std::vector<std::string_view> paths;
	for (const Options& options : fOptions) {
		if (options.pidFile != kNone)
			paths.push_back(TextAt(options.pidFile));
	}
	std::sort(paths.begin(), paths.end());
	paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
	return paths;
}


SignatureTable::EntryList::Iterator::Iterator(const SignatureTable& table,
	size_t index)
	:
	fTable(&table),
	fIndex(index),
	fOptions(static_cast<size_t>(std::lower_bound(table.fOptions.begin(),
		table.fOptions.end(), index,
		[](const Options& one, size_t line) { return one.line < line; })
		- table.fOptions.begin()))
{
}


SignatureTable::Entry
SignatureTable::EntryList::Iterator::operator*() const
{
	return fTable->EntryAt(fIndex, fOptions);
}


SignatureTable::EntryList::Iterator&
SignatureTable::EntryList::Iterator::operator++()
{
	if (fOptions < fTable->fOptions.size()
		&& fTable->fOptions[fOptions].line == fIndex)
		fOptions++;
	fIndex++;
	return *this;
}



std::shared_ptr<const SignatureTable::Entry>
SignatureTable::Hold(const Entry& entry)
{
	struct Held {
		std::string text;
		Entry entry;
	};
	auto held = std::make_shared<Held>();
	held->text.reserve(entry.signature.size() + entry.executable.size()
		+ entry.pidFile.size());
	held->text.append(entry.signature).append(entry.executable)
		.append(entry.pidFile);
	held->entry = entry;
	std::string_view text = held->text;
	held->entry.signature = text.substr(0, entry.signature.size());
	text.remove_prefix(entry.signature.size());
	held->entry.executable = text.substr(0, entry.executable.size());
	text.remove_prefix(entry.executable.size());
	held->entry.pidFile = text;
	return std::shared_ptr<const Entry>(held, &held->entry);
}

}
