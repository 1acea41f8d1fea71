#include "linux/roster/TableMatch.h"

#include "linux/ports/PortFile.h"
#include "linux/process/Visibility.h"

namespace BPrivate {

TableMatch
MatchTable(const ProcessView& process, const SignatureTable& table,
	const SignatureTable::Entry*& matched, std::string* inherited)
{
	FileId executable;
	if (table.IsEmpty() || !process.Executable(executable))
		return kNotNamed;
	const SignatureTable::Entry* entry = nullptr;
	bool named = false;
	ProcessIds ids;
	std::string commandLine;
	for (const SignatureTable::Entry& candidate : table.Entries()) {
		FileId id;
		if (!process.Identify(candidate.executable, id) || id != executable)
			continue;
		// Another user's process is none, whatever its command line says.
		if (!named && (!process.ReadIds(ids) || !IsVisibleProcess(ids)))
			return kNotApp;
		named = true;
		if (!candidate.pidFile.empty()) {
			ProcessView::PidFileSays says = process.ReadPidFile(
				candidate.pidFile, ids.effectiveUid);
			if (says == ProcessView::kBeingWritten)
				return kNotYetKnown;
			if (says != ProcessView::kNamesIt)
				continue;
		} else if (candidate.pattern != nullptr) {
			// Empty until its exec has set up the new program's memory.
			if (commandLine.empty()) {
				commandLine = process.CommandLine();
				if (commandLine.empty())
					return kNotYetKnown;
			}
			if (!candidate.pattern->Matches(commandLine))
				continue;
		}
		entry = &candidate;
		break;
	}
	std::shared_ptr<ProcessView> parent;
	if (entry == nullptr
		|| !process.ReadParent(entry->pidFile.empty() ? &parent : nullptr))
		return named ? kNotApp : kNotNamed;

	// A forked child shares its parent's executable and, until it runs
	// something new, its parent's auxiliary vector, which holds addresses
	// that differ from one run of a program to the next.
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

	matched = entry;
	return kTableApp;
}

}
