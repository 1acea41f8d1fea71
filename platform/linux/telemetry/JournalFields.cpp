/*
 * Turns one log event into the NAME=VALUE strings that SendToJournal passes on, one string to a
 * field. Fields common to all entries come first, then those that the event's kind calls for.
 */
#include "linux/telemetry/Journal.h"

#include <syslog.h>

namespace BPrivate {

namespace {

// Journal readers select entries by these ids, so changing one breaks filters that use it.
const char* const kRotatedId = "28854c1977ad48969eed88d4b2214af6";
const char* const kFailedId = "35a7200d4a2548b0b55de12f40502bc0";
const char* const kSecondServerId = "5d408a5dee394a178c0fffd8f099522d";
const char* const kOtherId = "9f68d99005904a78b64fa58b2ebfc199";

}


std::vector<std::string>
JournalFields(int priority, const std::string& identity,
	const std::string& instance, const std::string& message,
	const LogEvent& event)
{
	using std::to_string;
	const char* id = event.kind == LogEvent::kRotated ? kRotatedId
		: event.kind == LogEvent::kFailed ? kFailedId
		: event.kind == LogEvent::kSecondServer ? kSecondServerId : kOtherId;
	std::vector<std::string> fields = {
		"MESSAGE=" + message,
		"PRIORITY=" + to_string(LOG_PRI(priority)),
		"SYSLOG_FACILITY=" + to_string(LOG_FAC(priority) != 0
			? LOG_FAC(priority) : LOG_FAC(LOG_USER)),
		"SYSLOG_IDENTIFIER=" + identity,
		std::string("MESSAGE_ID=") + id,
	};
	if (!instance.empty())
		fields.push_back("VARNOCK_INSTANCE=" + instance);
	// A new kind needs a case here and a branch in the id's choice above, which otherwise falls to
	// kOtherId.
	switch (event.kind) {
		case LogEvent::kRotated:
		case LogEvent::kFailed:
			// A team the event left unset is written as -1.
			fields.push_back("VARNOCK_OLD_TEAM=" + to_string(event.oldTeam));
			fields.push_back("VARNOCK_NEW_TEAM=" + to_string(event.newTeam));
			fields.push_back("VARNOCK_RAM_BYTES=" + to_string(event.ramSize));
			fields.push_back("VARNOCK_LIMIT_BYTES=" + to_string(event.limit));
			fields.push_back(std::string("VARNOCK_REASON=")
				+ (event.reason == B_RESTART_FOR_LIMIT ? "limit" : "message"));
			fields.push_back("VARNOCK_SCRIPT_STATUS=" + event.scriptStatus);
			break;
		case LogEvent::kSecondServer:
			fields.push_back("VARNOCK_TEAM=" + to_string(event.team));
			fields.push_back("VARNOCK_SECOND_TEAM="
				+ to_string(event.secondTeam));
			break;
		case LogEvent::kOther:
			break;
	}
	return fields;
}

}
