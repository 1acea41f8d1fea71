#include "linux/roster/tracker/TableMatch.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "linux/process/Visibility.h"

namespace BPrivate {

namespace {

typedef SignatureTable::Entry Entry;

// What one entry makes of a process that runs its executable.
enum Takes { kTakesNot, kTakes, kUndecided };

// What the entries make of a process: the first that takes it for one of
// its users, and the first that takes it but not for its users.
struct Takers {
	bool named = false;
	std::optional<Entry> entry;
	std::optional<Entry> otherUsers;
};


Takes
TakesProcess(const Candidate& process, const Entry& candidate,
	const UserIds& ids, bool seen, std::string& commandLine)
{
	if (!candidate.pidFile.empty()) {
		Candidate::PidFileSays says = process.ReadPidFile(
			std::string(candidate.pidFile), ids);
		if (says == Candidate::kBeingWritten && seen)
			return kUndecided;
		return says == Candidate::kNamesIt ? kTakes : kTakesNot;
	}
	if (candidate.pattern == nullptr)
		return kTakes;
	// Empty until its exec has set up the new program's memory.
	if (commandLine.empty())
		commandLine = process.CommandLine();
	if (commandLine.empty())
		return seen ? kUndecided : kTakesNot;
	return candidate.pattern->Matches(commandLine) ? kTakes : kTakesNot;
}


// Finds the takers of a process that runs `executable`; a match when that
// decides already (its ids cannot be read, or what decides cannot yet).
std::optional<TableMatch>
FindTakers(const Candidate& process, const SignatureTable& table,
	uid_t self, const FileId& executable, Takers& takers)
{
	UserIds ids;
	std::string commandLine;
	// Whether each path names its executable, looked up once however many
	// lines name it.
	std::map<std::string_view, bool> runs;
	for (const Entry& candidate : table.Entries()) {
		auto [known, added] = runs.try_emplace(candidate.executable, false);
		if (added) {
			FileId id;
			known->second = process.Identify(std::string(candidate.executable),
				id)
				&& id == executable;
		}
		if (!known->second)
			continue;
		if (!takers.named && !process.ReadIds(ids))
			return kNotApp;
		takers.named = true;
		// Whether the entry sees its users; another user's process is only
		// told of, never waited for.
		bool seen = IsVisibleProcess(ids, self, candidate.users);
		if (!seen && takers.otherUsers.has_value())
			continue;
		Takes takes = TakesProcess(process, candidate, ids, seen,
			commandLine);
		if (takes == kUndecided)
			return kNotYetKnown;
		if (takes == kTakesNot)
			continue;
		if (seen) {
			takers.entry = candidate;
			return std::nullopt;
		}
		takers.otherUsers = candidate;
	}
	return std::nullopt;
}


// A forked child shares its parent's executable and, until it runs
// something new, its parent's auxiliary vector, which holds addresses that
// differ from one run of a program to the next.
bool
IsForkedChild(const Candidate& process, const Candidate& parent,
	const FileId& executable, std::string* inherited)
{
	FileId parentExecutable;
	if (!parent.Executable(parentExecutable) || parentExecutable != executable)
		return false;
	std::string childVector, parentVector;
	if (!process.ReadAuxiliaryVector(childVector)
		|| !parent.ReadAuxiliaryVector(parentVector)
		|| childVector != parentVector)
		return false;
	if (inherited != nullptr)
		*inherited = childVector;
	return true;
}


// The match of a process without a look at its tree: an application of a
// memory=tree line's is kTableApp whatever it descends from.
TableMatch
MatchLines(const Candidate& process, const SignatureTable& table,
	uid_t self, std::optional<Entry>& matched, std::string* inherited)
{
	FileId executable;
	if (table.IsEmpty() || !process.Executable(executable))
		return kNotNamed;
	Takers takers;
	if (std::optional<TableMatch> decided = FindTakers(process, table, self,
			executable, takers))
		return *decided;
	std::optional<Entry>& taker = takers.entry.has_value() ? takers.entry
		: takers.otherUsers;
	std::shared_ptr<Candidate> parent;
	if (!taker.has_value()
		|| !process.ReadParent(taker->pidFile.empty() ? &parent : nullptr))
		return takers.named ? kNotApp : kNotNamed;
	// So is another user's, which stays none once the table names that
	// user.
	if (parent != nullptr
		&& IsForkedChild(process, *parent, executable, inherited))
		return kForkedChild;
	bool taken = takers.entry.has_value();
	matched = std::move(taker);
	return taken ? kTableApp : kOtherUser;
}


bool
IsTreeApp(const Candidate& process, const SignatureTable& table,
	uid_t self, const std::string& signature)
{
	std::optional<Entry> entry;
	return MatchLines(process, table, self, entry, nullptr) == kTableApp
		&& entry->memory == MemoryScope::kTree && entry->signature == signature;
}


bool
InTree(const Candidate& process, const SignatureTable& table, uid_t self,
	const std::string& signature, const KnownTree& known)
{
	// Up through its ancestors, each once, so that a pid taken again
	// meanwhile cannot lead the walk round in a circle.
	std::set<pid_t> passed;
	std::shared_ptr<Candidate> ancestor;
	if (!process.ReadParent(&ancestor))
		return false;
	while (ancestor != nullptr && passed.insert(ancestor->Pid()).second) {
		std::optional<bool> told = known != nullptr
			? known(*ancestor, signature) : std::nullopt;
		if (told ? *told : IsTreeApp(*ancestor, table, self, signature))
			return true;
		std::shared_ptr<Candidate> parent;
		if (!ancestor->ReadParent(&parent))
			return false;
		ancestor = std::move(parent);
	}
	return false;
}

}


TableMatch
MatchTable(const Candidate& process, const SignatureTable& table,
	uid_t self, std::optional<SignatureTable::Entry>& matched,
	std::string* inherited, const KnownTree& known)
{
	TableMatch match = MatchLines(process, table, self, matched, inherited);
	if (match == kTableApp && matched->memory == MemoryScope::kTree
		&& InTree(process, table, self, std::string(matched->signature),
			known))
		return kTreeMember;
	return match;
}


std::optional<SignatureTable::Entry>
TableAppOf(const Candidate& process, const SignatureTable& table,
	uid_t self)
{
	std::optional<SignatureTable::Entry> entry;
	if (MatchTable(process, table, self, entry) != kTableApp)
		entry.reset();
	return entry;
}


bool
IsOfUserSeen(const Candidate& process, const SignatureTable& table,
	uid_t self)
{
	UserIds ids;
	if (!process.ReadIds(ids))
		return false;
	SignatureTable::EntryList entries = table.Entries();
	return IsVisibleProcess(ids, self, {})
		|| std::any_of(entries.begin(), entries.end(),
			[&ids, self](const SignatureTable::Entry& entry) {
				return IsVisibleProcess(ids, self, entry.users);
			});
}

}
