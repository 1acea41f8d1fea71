#include "linux/roster/TableMatch.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "linux/ports/PortFile.h"
#include "linux/process/Visibility.h"

namespace BPrivate {

TableMatch
MatchTable(const ProcessView& process, const SignatureTable& table,
	std::optional<SignatureTable::Entry>& matched, std::string* inherited)
{
	FileId executable;
	if (table.IsEmpty() || !process.Executable(executable))
		return kNotNamed;
	std::optional<SignatureTable::Entry> entry;
	// The first entry that takes it but not for its users.
	std::optional<SignatureTable::Entry> otherUsers;
	bool named = false;
	ProcessIds ids;
	std::string commandLine;
	// Whether each path names its executable, looked up once however many
	// lines name it.
	std::map<std::string_view, bool> runs;
	for (const SignatureTable::Entry& candidate : table.Entries()) {
		auto [known, added] = runs.try_emplace(candidate.executable, false);
		if (added) {
			FileId id;
			known->second = process.Identify(std::string(candidate.executable),
				id)
				&& id == executable;
		}
		if (!known->second)
			continue;
		if (!named && !process.ReadIds(ids))
			return kNotApp;
		named = true;
		// Whether the entry sees its users; another user's process is only
		// told of, never waited for.
		bool seen = IsVisibleProcess(ids, candidate.users);
		if (!seen && otherUsers.has_value())
			continue;
		if (!candidate.pidFile.empty()) {
			ProcessView::PidFileSays says = process.ReadPidFile(
				std::string(candidate.pidFile), ids);
			if (says == ProcessView::kBeingWritten && seen)
				return kNotYetKnown;
			if (says != ProcessView::kNamesIt)
				continue;
		} else if (candidate.pattern != nullptr) {
			// Empty until its exec has set up the new program's memory.
			if (commandLine.empty())
				commandLine = process.CommandLine();
			if (commandLine.empty() && seen)
				return kNotYetKnown;
			if (commandLine.empty()
				|| !candidate.pattern->Matches(commandLine))
				continue;
		}
		if (!seen) {
			otherUsers = candidate;
			continue;
		}
		entry = candidate;
		break;
	}
	std::optional<SignatureTable::Entry>& taker
		= entry.has_value() ? entry : otherUsers;
	std::shared_ptr<ProcessView> parent;
	if (!taker.has_value()
		|| !process.ReadParent(taker->pidFile.empty() ? &parent : nullptr))
		return named ? kNotApp : kNotNamed;

	// A forked child shares its parent's executable and, until it runs
	// something new, its parent's auxiliary vector, which holds addresses
	// that differ from one run of a program to the next. So is another
	// user's, which stays none once the table names that user.
	FileId parentExecutable;
	if (parent != nullptr && parent->Executable(parentExecutable)
		&& parentExecutable == executable) {
		std::string childVector, parentVector;
		if (process.ReadAuxiliaryVector(childVector)
			&& parent->ReadAuxiliaryVector(parentVector)
			&& childVector == parentVector) {
			if (inherited != nullptr)
				*inherited = childVector;
			return kForkedChild;
		}
	}

	bool taken = entry.has_value();
	matched = std::move(taker);
	return taken ? kTableApp : kOtherUser;
}


bool
IsOfUserSeen(const ProcessView& process, const SignatureTable& table)
{
	ProcessIds ids;
	if (!process.ReadIds(ids))
		return false;
	SignatureTable::EntryList entries = table.Entries();
	return IsVisibleProcess(ids) || std::any_of(entries.begin(), entries.end(),
		[&ids](const SignatureTable::Entry& entry) {
			return IsVisibleProcess(ids, entry.users);
		});
}

}
