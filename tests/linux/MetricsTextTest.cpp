// The metrics file's text: the series a fleet's rules rely on, by name,
// type and labels; read back as written; and any file cut short, of
// another instance or with a line the daemon does not write, refused.
#include <gtest/gtest.h>

#include "linux/telemetry/MetricsText.h"

using namespace BPrivate;

namespace {

// Holds FormatMetrics and ParseMetrics to literal text and to each other. One fixed set of
// figures, built here, feeds every test; the expected lines further down spell out its values by
// hand, so a number changed here must be changed there too. The tests pin the output line by line,
// with an instance, without one and with no server running, then parse it back. The last two
// damage the text, by cutting it or by altering one part, and require a refusal together with a
// stated problem.
Figures
SomeFigures()
{
	Figures figures;
	figures.daemon = 812;
	// 80 shifted left by 20 is 83886080, the number the limit's line is expected to show.
	figures.limit = 80ull << 20;
	// The fractions used for times here (.25, .5, .125) are exact in binary and fit in three
	// decimals, so a time can go to text and back and still compare equal with EXPECT_EQ.
	figures.startTime = 1799000000.25;
	figures.team = 4242;
	figures.imageCount = 13;
	figures.areaCount = 86;
	figures.ramSize = 25157632;
	figures.lastSample = 1799000005.5;
	// One pair, failed for the limit, is left unset on purpose, as is the time of the last failed
	// restart. Their lines are still expected, as 0 and 0.000, so this relies on Figures starting
	// them at zero.
	figures.restarts[kRotated][B_RESTART_FOR_LIMIT] = 3;
	figures.restarts[kRotated][B_RESTART_FOR_MESSAGE] = 1;
	figures.restarts[kFailed][B_RESTART_FOR_MESSAGE] = 2;
	figures.lastRestart[kRotated] = 1799000001.125;
	figures.quitTimeouts = 4;
	figures.secondServers = 5;
	return figures;
}

}


TEST(MetricsTextTest, WritesEverySeriesOnceWithItsTypeAndLabels)
{
	std::string text = FormatMetrics(SomeFigures(), "web");
	// series as written, then its family's type
	const std::vector<std::pair<std::string, std::string>> rows = {
		{"varnock_limit_bytes{varnock_instance=\"web\"} 83886080", "gauge"},
		{"varnock_server_up{varnock_instance=\"web\"} 1", "gauge"},
		{"varnock_server_ram_bytes{varnock_instance=\"web\"} 25157632", "gauge"},
		{"varnock_server_areas{varnock_instance=\"web\"} 86", "gauge"},
		{"varnock_server_images{varnock_instance=\"web\"} 13", "gauge"},
		{"varnock_server_pid{varnock_instance=\"web\"} 4242", "gauge"},
		{"varnock_last_sample_timestamp_seconds{varnock_instance=\"web\"} "
			"1799000005.500", "gauge"},
		{"varnock_restarts_total{varnock_instance=\"web\",result=\"rotated\","
			"reason=\"limit\"} 3", "counter"},
		{"varnock_restarts_total{varnock_instance=\"web\",result=\"rotated\","
			"reason=\"message\"} 1", "counter"},
		{"varnock_restarts_total{varnock_instance=\"web\",result=\"failed\","
			"reason=\"limit\"} 0", "counter"},
		{"varnock_restarts_total{varnock_instance=\"web\",result=\"failed\","
			"reason=\"message\"} 2", "counter"},
		{"varnock_last_restart_timestamp_seconds{varnock_instance=\"web\","
			"result=\"rotated\"} 1799000001.125", "gauge"},
		{"varnock_last_restart_timestamp_seconds{varnock_instance=\"web\","
			"result=\"failed\"} 0.000", "gauge"},
		{"varnock_quit_timeouts_total{varnock_instance=\"web\"} 4", "counter"},
		{"varnock_second_servers_total{varnock_instance=\"web\"} 5", "counter"},
		{"varnock_start_time_seconds{varnock_instance=\"web\"} 1799000000.250",
			"gauge"},
		{"varnock_daemon_pid{varnock_instance=\"web\"} 812", "gauge"},
	};
	// Counts the series in the text, so that one missing from the table above fails the test too;
	// the loop over the rows alone would only notice lines that are absent.
	size_t series = 0;
	for (const auto& [line, type] : rows) {
		SCOPED_TRACE(line);
		// The newlines on both sides make this a match of a whole line: without the last one, an
		// expected value of 1 would also be found in 13.
		EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos);
		// Cuts the row at its brace, which every row has here because the instance label is always
		// written. Rows of one family, such as the four of varnock_restarts_total, look for the
		// same TYPE and HELP lines.
		std::string name = line.substr(0, line.find('{'));
		EXPECT_NE(text.find("# TYPE " + name + " " + type + "\n"),
			std::string::npos);
		EXPECT_NE(text.find("# HELP " + name + " "), std::string::npos);
	}
	// Stops at each newline and judges the line after it. The final newline has nothing after it
	// and is left out by the size check. The at++ steps past the newline just found; without it
	// find would return the same place forever.
	for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at++) {
		if (text.compare(at + 1, 1, "#") != 0 && at + 1 < text.size())
			series++;
	}
	// The first line is a comment; each series is on a line of its own.
	EXPECT_EQ(series, rows.size());
}


TEST(MetricsTextTest, WithoutAnInstanceCarriesNoInstanceLabel)
{
	std::string text = FormatMetrics(SomeFigures(), "");
	// A series with no other label loses its braces as well, as in "varnock_server_up 1", while
	// the restarts keep theirs for result and reason.
	EXPECT_EQ(text.find("varnock_instance"), std::string::npos);
	EXPECT_NE(text.find("\nvarnock_server_up 1\n"), std::string::npos);
	EXPECT_NE(text.find("\nvarnock_restarts_total{result=\"failed\","
		"reason=\"message\"} 2\n"), std::string::npos);
}


TEST(MetricsTextTest, NoServerIsDownWithPidZero)
{
	Figures figures = SomeFigures();
	// A team of -1 stands for no server. It is written as up 0 and pid 0, and the parser must turn
	// that pair back into -1 rather than into a team of 0.
	figures.team = -1;
	std::string text = FormatMetrics(figures, "");
	EXPECT_NE(text.find("\nvarnock_server_up 0\n"), std::string::npos);
	EXPECT_NE(text.find("\nvarnock_server_pid 0\n"), std::string::npos);
	Figures read;
	std::string problem;
	ASSERT_TRUE(ParseMetrics(text, "", read, problem)) << problem;
	EXPECT_EQ(read.team, -1);
}


TEST(MetricsTextTest, ReadsBackWhatItWrote)
{
	for (const std::string instance : {"", "web", "cache@2"}) {
		SCOPED_TRACE(instance);
		Figures figures = SomeFigures();
		Figures read;
		std::string problem;
		ASSERT_TRUE(ParseMetrics(FormatMetrics(figures, instance), instance,
			read, problem)) << problem;
		// Formatting what was read and comparing the texts covers every figure that reaches the
		// text. A figure that the formatter wrote as 0 both times would still pass, which is why
		// some fields are also compared directly.
		EXPECT_EQ(FormatMetrics(read, instance),
			FormatMetrics(figures, instance));
		EXPECT_EQ(read.ramSize, figures.ramSize);
		EXPECT_EQ(read.team, figures.team);
		EXPECT_EQ(read.restarts[kFailed][B_RESTART_FOR_MESSAGE], 2u);
		EXPECT_EQ(read.lastRestart[kRotated], figures.lastRestart[kRotated]);
	}
}


// Whatever a write cut short would leave, at any byte: refused.
TEST(MetricsTextTest, RefusesEveryFileCutShort)
{
	std::string text = FormatMetrics(SomeFigures(), "web");
	// Runs from the empty text up to one byte short of the whole, so the last case lacks nothing
	// but the final newline and must be refused as well.
	for (size_t length = 0; length < text.size(); length++) {
		Figures read;
		std::string problem;
		EXPECT_FALSE(ParseMetrics(text.substr(0, length), "web", read,
			problem)) << "cut at " << length;
		EXPECT_FALSE(problem.empty());
	}
}


TEST(MetricsTextTest, RefusesWhatTheDaemonDoesNotWrite)
{
	std::string good = FormatMetrics(SomeFigures(), "web");
	// Changes the first occurrence only, in a copy, so each row differs from a good file in one
	// place. The check on the position names a pattern that has gone stale; replace would then
	// throw std::out_of_range.
	auto replaced = [&good](const std::string& from, const std::string& to) {
		std::string text = good;
		size_t at = text.find(from);
		EXPECT_NE(at, std::string::npos) << from;
		return text.replace(at, from.size(), to);
	};
	// The instance is the one the parser is asked for, not the one in the text, which is always
	// web. The problem need only be part of the parser's message, so most rows leave out the line
	// number.
	struct Row {
		const char* name;
		std::string text;
		std::string instance;
		std::string problem;
	};
	// Many rows are well-formed numbers or labels in a spelling the formatter does not use: 86.5
	// for a count, 1799000005 without its three decimals, 2.5157632e7 for 25157632. Loosening the
	// parser to take any valid number would break them.
	const std::vector<Row> rows = {
		{"another instance's", good, "cache",
			"line 3 is no series of the daemon's for the instance cache, or "
			"one met before"},
		{"an instance's read as none", good, "",
			"line 3 is no series of the daemon's, or one met before"},
		{"a series twice", good + "varnock_server_up{varnock_instance=\"web\"} "
			"1\n", "web", "is no series of the daemon's"},
		{"a series of another program", good + "other_total 1\n", "web",
			"is no series of the daemon's"},
		{"a label of its own", replaced("result=\"failed\",reason=\"limit\"",
			"result=\"failed\",reason=\"limit\",x=\"1\""), "web",
			"is no series of the daemon's"},
		{"a negative value", replaced("varnock_server_areas{varnock_instance="
			"\"web\"} 86", "varnock_server_areas{varnock_instance=\"web\"} -86"),
			"web", "has no value as the daemon writes one"},
		{"a fraction for a count", replaced("} 86\n", "} 86.5\n"), "web",
			"has no value as the daemon writes one"},
		{"a time without its fraction", replaced("1799000005.500",
			"1799000005"), "web", "has no value as the daemon writes one"},
		{"a value in another notation", replaced("} 25157632\n",
			"} 2.5157632e7\n"), "web", "has no value as the daemon writes one"},
		{"a wrong type", replaced("varnock_restarts_total counter",
			"varnock_restarts_total gauge"), "web",
			"is no comment of the daemon's"},
		{"another comment", "# EOF\n" + good, "web",
			"line 1 is no series of the daemon's"},
		{"up without a pid", replaced("varnock_server_pid{varnock_instance="
			"\"web\"} 4242", "varnock_server_pid{varnock_instance=\"web\"} 0"),
			"web", "says the server is up and its pid is 0"},
		{"up neither 0 nor 1", replaced("varnock_server_up{varnock_instance="
			"\"web\"} 1", "varnock_server_up{varnock_instance=\"web\"} 2"),
			"web", "says the server is up neither 0 nor 1"},
		{"a line without a value", replaced("} 86\n", "}\n"), "web",
			"is no series of the daemon's"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		Figures read;
		std::string problem;
		EXPECT_FALSE(ParseMetrics(row.text, row.instance, read, problem));
		EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
	}
}
