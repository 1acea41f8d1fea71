// Entries of the systemd journal: each with its message, priority and
// identity, a MESSAGE_ID for its kind of event and the figures behind it,
// sent through libsystemd where the journal's socket is there.
#pragma once

#include <string>
#include <vector>

#include "linux/telemetry/Figures.h"

namespace BPrivate {

// The entry's fields, NAME=VALUE each.
std::vector<std::string> JournalFields(int priority,
	const std::string& identity, const std::string& instance,
	const std::string& message, const LogEvent& event);

// Whether the journal runs here: its socket is there.
bool HasJournal();
// Sends the entry; false when it could not be.
bool SendToJournal(const std::vector<std::string>& fields);

}
