/*
 * Turns the daemon's figures into the metrics text and reads such text back, both from one table
 * of series, so an entry added there is both written and demanded by the reader. Writing walks the
 * table in order and calls each entry's getter. Reading indexes the same table by name and labels,
 * takes the text line by line and stores each value through the entry's setter, striking the
 * series off those still expected. That is how a repeated series and a missing one are both
 * noticed.
 */
#include "linux/telemetry/MetricsText.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdio.h>
#include <string.h>
#include <type_traits>
#include <vector>

namespace BPrivate {

namespace {

// The position is the first index of Figures::restarts and the index of lastRestart; the order
// must match theirs, or values get the wrong label.
const char* const kResults[] = {"rotated", "failed"};
const char* const kReasons[] = {"limit", "message"};

enum Kind { kInteger, kSeconds };

// One series of the file: its family's name, type and help, its labels
// besides the instance's, and where its value lies in the figures. Values
// pass as doubles: the figures are whole numbers well below 2^53, or times
// in seconds.
struct Series {
	const char* name;
	const char* type;
	const char* help;
	std::string labels;
	Kind kind;
	std::function<double(const Figures&)> get;
	std::function<void(Figures&, double)> set;
};


template<typename T>
Series
Plain(const char* name, const char* type, const char* help, T Figures::*field)
{
	// The field's type alone picks the format: floating point is written with three decimals,
	// anything else as a whole number.
	Kind kind = std::is_floating_point_v<T> ? kSeconds : kInteger;
	return Series{name, type, help, "", kind,
		[field](const Figures& figures) {
			return static_cast<double>(figures.*field);
		},
		[field](Figures& figures, double value) {
			figures.*field = static_cast<T>(value);
		}};
}


// Every series in the order written; a family's series follow each other.
const std::vector<Series>&
AllSeries()
{
	static const std::vector<Series> all = [] {
		std::vector<Series> series;
		series.push_back(Plain("varnock_limit_bytes", "gauge",
			"The RAM above which the server is restarted.", &Figures::limit));
		series.push_back(Series{"varnock_server_up", "gauge",
			"1 while a server is watched, 0 otherwise.", "", kInteger,
			[](const Figures& figures) {
				return figures.team > 0 ? 1.0 : 0.0;
			},
			// Follows from the pid, which is checked against it.
			[](Figures&, double) {}});
		series.push_back(Plain("varnock_server_ram_bytes", "gauge",
			"The RAM of the last report.", &Figures::ramSize));
		series.push_back(Plain("varnock_server_areas", "gauge",
			"The area count of the last report.", &Figures::areaCount));
		series.push_back(Plain("varnock_server_images", "gauge",
			"The image count of the last report.", &Figures::imageCount));
		series.push_back(Series{"varnock_server_pid", "gauge",
			"The process id of the watched server, 0 when none is watched.",
			"", kInteger,
			[](const Figures& figures) {
				return figures.team > 0 ? static_cast<double>(figures.team)
					: 0.0;
			},
			[](Figures& figures, double value) {
				// The file has 0 for no server while the figures have -1, so 0 is turned back
				// here.
				figures.team = value > 0 ? static_cast<team_id>(value) : -1;
			}});
		series.push_back(Plain("varnock_last_sample_timestamp_seconds",
			"gauge", "When the last sample was taken, 0 before the first.",
			&Figures::lastSample));
		// Gives four series of one family, next to each other so that they share one header.
		// Result 1 with reason 0, for instance, is labelled result="failed",reason="limit" and
		// reads restarts[1][0]. The lambdas copy both indices, as they outlive the loop.
		for (int result = 0; result < 2; result++) {
			for (int reason = 0; reason < 2; reason++) {
				series.push_back(Series{"varnock_restarts_total", "counter",
					"Restarts of the server, by result and reason.",
					std::string("result=\"") + kResults[result]
						+ "\",reason=\"" + kReasons[reason] + "\"",
					kInteger,
					[result, reason](const Figures& figures) {
						return static_cast<double>(
							figures.restarts[result][reason]);
					},
					[result, reason](Figures& figures, double value) {
						figures.restarts[result][reason]
							= static_cast<uint64>(value);
					}});
			}
		}
		for (int result = 0; result < 2; result++) {
			series.push_back(Series{"varnock_last_restart_timestamp_seconds",
				"gauge", "When the last restart of each result ended, 0 "
					"before the first.",
				std::string("result=\"") + kResults[result] + "\"", kSeconds,
				[result](const Figures& figures) {
					return figures.lastRestart[result];
				},
				[result](Figures& figures, double value) {
					figures.lastRestart[result] = value;
				}});
		}
		series.push_back(Plain("varnock_quit_timeouts_total", "counter",
			"Servers killed after they did not quit in time.",
			&Figures::quitTimeouts));
		series.push_back(Plain("varnock_second_servers_total", "counter",
			"Second instances of the server warned about.",
			&Figures::secondServers));
		series.push_back(Plain("varnock_start_time_seconds", "gauge",
			"When the daemon started.", &Figures::startTime));
		series.push_back(Plain("varnock_daemon_pid", "gauge",
			"The process id of the daemon.", &Figures::daemon));
		return series;
	}();
	return all;
}


// Appends the series' labels, the instance's first, in braces; nothing
// when it has none.
void
AppendLabels(std::string& text, const Series& series,
	const std::string& instance)
{
	if (instance.empty() && series.labels.empty())
		return;
	text += '{';
	if (!instance.empty()) {
		text += "varnock_instance=\"";
		text += instance;
		text += '"';
		// The comma stands only between two parts: {varnock_instance="a",result="failed"}, but
		// {result="failed"} without an instance.
		if (!series.labels.empty())
			text += ',';
	}
	text += series.labels;
	text += '}';
}


std::string
Labels(const Series& series, const std::string& instance)
{
	std::string labels;
	AppendLabels(labels, series, instance);
	return labels;
}


void
AppendValue(std::string& text, Kind kind, double value)
{
	char number[64];
	int length = kind == kInteger
		? snprintf(number, sizeof(number), "%llu", (unsigned long long)value)
		: snprintf(number, sizeof(number), "%.3f", value);
	text.append(number, static_cast<size_t>(length));
}


// A value as AppendValue writes it, and nothing else.
bool
ParseValue(Kind kind, const std::string& text, double& value)
{
	size_t point = text.find('.');
	std::string whole = text.substr(0, point);
	// Digits only, as stod would also take signs, exponents and leading spaces. Nineteen of them
	// stay below 2^64, so the cast to uint64 in a setter cannot overflow.
	if (whole.empty() || whole.size() > 19
		|| whole.find_first_not_of("0123456789") != std::string::npos)
		return false;
	// A whole number has no point; seconds have one and exactly three digits after it. "12.500"
	// passes, its size 6 less the point's position 2 being 4, while "12.5" gives 2 and fails.
	if (kind == kInteger ? point != std::string::npos
		: point == std::string::npos || text.size() - point != 4
			|| text.find_first_not_of("0123456789", point + 1)
				!= std::string::npos)
		return false;
	value = std::stod(text);
	return true;
}


// The series by name and labels, or the families by name.
using SeriesIndex = std::map<std::string, const Series*>;


bool
IsComment(const std::string& line)
{
	return line.compare(0, 7, "# HELP ") == 0
		|| line.compare(0, 7, "# TYPE ") == 0;
}


// A comment on a family the daemon writes, a type line giving its type.
bool
IsDaemonComment(const std::string& line, const SeriesIndex& families)
{
	// Both prefixes are 7 characters long, so the family's name starts there. Without a second
	// space the rest of the line is looked up, but the line is refused all the same. The help text
	// itself is not compared.
	size_t space = line.find(' ', 7);
	auto family = families.find(line.substr(7, space - 7));
	return family != families.end() && space != std::string::npos
		&& (line[2] != 'T' || line.substr(space + 1) == family->second->type);
}


// Sets the figure of a series' line and takes the series off those
// expected; up is set from the server's. What is wrong with the line,
// empty when nothing is.
std::string
ReadSeriesLine(const std::string& line, const std::string& instance,
	SeriesIndex& expected, Figures& figures, bool& up)
{
	// The last space is the one before the value; splitting there leaves any space inside the
	// instance's name in the key.
	size_t space = line.rfind(' ');
	auto series = space == std::string::npos ? expected.end()
		: expected.find(line.substr(0, space));
	if (series == expected.end()) {
		return " is no series of the daemon's"
			+ (instance.empty() ? std::string()
				: " for the instance " + instance)
			+ ", or one met before";
	}
	double value;
	if (!ParseValue(series->second->kind, line.substr(space + 1), value))
		return " has no value as the daemon writes one";
	if (std::string(series->second->name) == "varnock_server_up") {
		// ParseValue lets no sign through, so only values above 1 are left to refuse.
		if (value > 1)
			return " says the server is up neither 0 nor 1";
		up = value == 1;
	}
	series->second->set(figures, value);
	// Done only once the value is accepted; a second line for the same series then finds nothing
	// and is refused.
	expected.erase(series);
	return std::string();
}

}


std::string
FormatMetrics(const Figures& figures, const std::string& instance)
{
	// Written at every sample: one buffer, appended to in place.
	std::string text;
	text.reserve(4096);
	const char* family = "";
	for (const Series& series : AllSeries()) {
		// Comparing with the previous name is enough because a family's series are adjacent in the
		// table; if they were apart, the header would be written twice.
		if (strcmp(series.name, family) != 0) {
			family = series.name;
			text += "# HELP ";
			text += series.name;
			text += ' ';
			text += series.help;
			text += "\n# TYPE ";
			text += series.name;
			text += ' ';
			text += series.type;
			text += '\n';
		}
		text += series.name;
		AppendLabels(text, series, instance);
		text += ' ';
		AppendValue(text, series.kind, series.get(figures));
		text += '\n';
	}
	return text;
}


bool
ParseMetrics(const std::string& text, const std::string& instance,
	Figures& figures, std::string& problem)
{
	SeriesIndex expected;
	SeriesIndex families;
	for (const Series& series : AllSeries()) {
		// The key is the text FormatMetrics puts before the value, such as
		// varnock_restarts_total{result="failed",reason="limit"}, so a line can be looked up
		// without taking its labels apart.
		expected[series.name + Labels(series, instance)] = &series;
		families[series.name] = &series;
	}
	// Checked first because a cut inside the last number would leave a shorter number that still
	// parses: 12345 could pass as 123.
	if (text.empty() || text.back() != '\n') {
		problem = "is cut short: it does not end with a whole line";
		return false;
	}
	// From here on the caller's figures are overwritten, so after a later failure they hold only
	// what was read up to the fault.
	figures = Figures();
	bool up = false;
	size_t start = 0;
	for (int number = 1; start < text.size(); number++) {
		size_t end = std::min(text.find('\n', start), text.size());
		std::string line = text.substr(start, end - start);
		start = end + 1;
		std::string fault;
		if (IsComment(line)) {
			if (!IsDaemonComment(line, families))
				fault = " is no comment of the daemon's";
		} else
			fault = ReadSeriesLine(line, instance, expected, figures, up);
		if (!fault.empty()) {
			problem = "line " + std::to_string(number) + fault;
			return false;
		}
	}
	if (!expected.empty()) {
		// The series named is the first in the map's sorted order, not in the order of the file.
		problem = "lacks " + expected.begin()->first
			+ ": it is cut short or not the daemon's";
		return false;
	}
	// Compared only after the last line, as the two series are accepted in any order.
	if (up != (figures.team > 0)) {
		problem = "says the server is up and its pid is 0, or the other way";
		return false;
	}
	return true;
}

}
