// The journal's fields of each kind of entry, and the script's end in the
// words of VARNOCK_SCRIPT_STATUS.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>

#include "linux/telemetry/Journal.h"

using namespace BPrivate;

TEST(JournalFieldsTest, EachKindHasItsIdAndFigures)
{
	LogEvent rotated;
	rotated.kind = LogEvent::kRotated;
	rotated.oldTeam = 41;
	rotated.newTeam = 42;
	rotated.ramSize = 90ull << 20;
	rotated.limit = 80ull << 20;
	rotated.reason = B_RESTART_FOR_LIMIT;
	rotated.scriptStatus = "exit 0";
	LogEvent failed = rotated;
	failed.kind = LogEvent::kFailed;
	failed.newTeam = -1;
	failed.reason = B_RESTART_FOR_MESSAGE;
	failed.scriptStatus = "exit 3";
	LogEvent second;
	second.kind = LogEvent::kSecondServer;
	second.team = 41;
	second.secondTeam = 43;

	struct Row {
		const char* name;
		int priority;
		std::string instance;
		LogEvent event;
		std::vector<std::string> fields;
	};
	const std::vector<Row> rows = {
		{"rotated", LOG_NOTICE, "", rotated, {"MESSAGE=text", "PRIORITY=5",
			"SYSLOG_FACILITY=1", "SYSLOG_IDENTIFIER=Varnock",
			"MESSAGE_ID=28854c1977ad48969eed88d4b2214af6",
			"VARNOCK_OLD_TEAM=41", "VARNOCK_NEW_TEAM=42",
			"VARNOCK_RAM_BYTES=94371840", "VARNOCK_LIMIT_BYTES=83886080",
			"VARNOCK_REASON=limit", "VARNOCK_SCRIPT_STATUS=exit 0"}},
		{"failed, of an instance", LOG_ERR, "web", failed, {"MESSAGE=text",
			"PRIORITY=3", "SYSLOG_FACILITY=1", "SYSLOG_IDENTIFIER=Varnock",
			"MESSAGE_ID=35a7200d4a2548b0b55de12f40502bc0",
			"VARNOCK_INSTANCE=web", "VARNOCK_OLD_TEAM=41",
			"VARNOCK_NEW_TEAM=-1", "VARNOCK_RAM_BYTES=94371840",
			"VARNOCK_LIMIT_BYTES=83886080", "VARNOCK_REASON=message",
			"VARNOCK_SCRIPT_STATUS=exit 3"}},
		{"second server", LOG_WARNING, "", second, {"MESSAGE=text",
			"PRIORITY=4", "SYSLOG_FACILITY=1", "SYSLOG_IDENTIFIER=Varnock",
			"MESSAGE_ID=5d408a5dee394a178c0fffd8f099522d", "VARNOCK_TEAM=41",
			"VARNOCK_SECOND_TEAM=43"}},
		{"other, with a facility of its own", LOG_DAEMON | LOG_INFO, "",
			LogEvent(), {"MESSAGE=text", "PRIORITY=6", "SYSLOG_FACILITY=3",
			"SYSLOG_IDENTIFIER=Varnock",
			"MESSAGE_ID=9f68d99005904a78b64fa58b2ebfc199"}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(JournalFields(row.priority, "Varnock", row.instance, "text",
			row.event), row.fields);
	}
}


TEST(JournalFieldsTest, ScriptStatusSaysHowTheScriptEnded)
{
	struct Row {
		int result;
		int error;
		std::string status;
	};
	const std::vector<Row> rows = {
		{W_EXITCODE(0, 0), 0, "exit 0"},
		{W_EXITCODE(127, 0), 0, "exit 127"},
		{W_EXITCODE(0, SIGKILL), 0, "signal 9"},
		{-1, ETIMEDOUT, "timeout"},
		{-1, ENOENT, "error ENOENT"},
		{-1, EAGAIN, "error EAGAIN"},
	};
	for (const Row& row : rows)
		EXPECT_EQ(ScriptStatus(row.result, row.error), row.status);
}
