/*
 * Turns the text of a process's files under /proc into numbers and records. ReadWhole gathers text
 * from a descriptor; the parsers work on text in memory, cutting fields with NextToken and
 * converting them with ToNumber. ParseMappings skips lines it cannot use, while the other parsers
 * return false on malformed text and may by then have filled part of their result, so it counts
 * only after true.
 */
#include "Proc.h"

#include <OS.h>

#include <charconv>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

namespace BPrivate {

namespace {

// Takes the next word off the front of the text: " 12 kB" gives "12" and leaves " kB". When
// nothing is left it gives an empty token, which ToNumber refuses, so callers need not check for
// missing fields one by one. The token points into the caller's text.
std::string_view
NextToken(std::string_view& text)
{
	size_t start = text.find_first_not_of(" \t");
	if (start == std::string_view::npos) {
		text = {};
		return {};
	}
	size_t end = text.find_first_of(" \t", start);
	std::string_view token = text.substr(start,
		end == std::string_view::npos ? std::string_view::npos : end - start);
	text.remove_prefix(end == std::string_view::npos ? text.size() : end);
	return token;
}


template<typename Number>
bool
ToNumber(std::string_view token, Number& value, int base = 10)
{
	if (token.empty())
		return false;
	// The whole token must be the number: "12x" stops short of the end, and a value too large for
	// the type sets error.
	auto [end, error] = std::from_chars(token.data(),
		token.data() + token.size(), value, base);
	return error == std::errc() && end == token.data() + token.size();
}


// "start-end perms offset major:minor inode   path"; the path runs to the
// end of the line and may hold any character but a line feed.
bool
ParseMappingHeader(std::string_view line, Mapping& mapping)
{
	std::string_view rest = line;
	std::string_view range = NextToken(rest);
	std::string_view perms = NextToken(rest);
	std::string_view offset = NextToken(rest);
	std::string_view device = NextToken(rest);
	std::string_view inode = NextToken(rest);
	size_t dash = range.find('-');
	uint64 ignored;
	// This also tells the header lines of smaps from the lines below them: "Rss:" has no dash. A
	// range of "1000-3000" is hexadecimal and gives 4096 and 12288.
	if (dash == std::string_view::npos || perms.size() != 4
		|| !ToNumber(range.substr(0, dash), mapping.start, 16)
		|| !ToNumber(range.substr(dash + 1), mapping.end, 16)
		|| mapping.end < mapping.start || !ToNumber(offset, ignored, 16)
		|| device.find(':') == std::string_view::npos
		|| !ToNumber(inode, mapping.inode))
		return false;

	mapping.protection = (perms[0] == 'r' ? B_READ_AREA : 0)
		| (perms[1] == 'w' ? B_WRITE_AREA : 0)
		| (perms[2] == 'x' ? B_EXECUTE_AREA : 0);
	mapping.device = device;
	size_t pathStart = rest.find_first_not_of(" \t");
	mapping.path = pathStart == std::string_view::npos
		? std::string() : std::string(rest.substr(pathStart));
	// Stays 0 for maps, which has no Rss lines; for smaps ParseMappings sets it afterwards.
	mapping.residentBytes = 0;
	return true;
}

}


bool
ParseStat(std::string_view text, ProcessStat& stat)
{
	// The command name in parentheses may itself hold spaces and
	// parentheses; the fields resume after the last ')'.
	size_t close = text.rfind(')');
	if (close == std::string_view::npos)
		return false;
	std::string_view rest = text.substr(close + 1);
	// Counting starts at the third field of the line, so fields[n] is field n + 3: the parent is
	// field 4, the threads 20 and the start time 22.
	std::string_view fields[20];
	for (std::string_view& field : fields)
		field = NextToken(rest);
	// The comma expression stores the state and yields true, whatever the character is.
	return fields[0].size() == 1 && (stat.state = fields[0][0], true)
		&& ToNumber(fields[1], stat.parent)
		&& ToNumber(fields[17], stat.threads)
		&& ToNumber(fields[19], stat.startTime);
}


void
ParseMappings(std::string_view text, std::vector<Mapping>& mappings)
{
	mappings.clear();
	while (!text.empty()) {
		size_t end = text.find('\n');
		// Without a line feed end is npos: the line is all that remains, and the text is then
		// emptied, which ends the loop.
		std::string_view line = text.substr(0, end);
		text.remove_prefix(end == std::string_view::npos ? text.size()
			: end + 1);

		Mapping mapping;
		if (ParseMappingHeader(line, mapping)) {
			mappings.push_back(std::move(mapping));
			continue;
		}
		// An Rss line belongs to the header last seen. "Rss: 12 kB" stores 12 * 1024 = 12288 bytes
		// there.
		if (mappings.empty() || line.compare(0, 4, "Rss:") != 0)
			continue;
		std::string_view rest = line.substr(4);
		uint64 kilobytes;
		if (ToNumber(NextToken(rest), kilobytes))
			mappings.back().residentBytes = kilobytes * 1024;
	}
}


bool
ParseIds(std::string_view text, ProcessIds& ids)
{
	bool haveUid = false, haveGid = false;
	while (!text.empty()) {
		size_t end = text.find('\n');
		std::string_view line = text.substr(0, end);
		text.remove_prefix(end == std::string_view::npos ? text.size()
			: end + 1);
		// The line lists the real id first and the effective one second; the rest is not read.
		if (line.compare(0, 4, "Uid:") == 0) {
			line.remove_prefix(4);
			haveUid = ToNumber(NextToken(line), ids.uid)
				&& ToNumber(NextToken(line), ids.effectiveUid);
		} else if (line.compare(0, 4, "Gid:") == 0) {
			line.remove_prefix(4);
			haveGid = ToNumber(NextToken(line), ids.gid);
		}
	}
	return haveUid && haveGid;
}


bool
HasEnded(const ProcessStat& stat)
{
	// A zombie keeps its /proc entry until its parent collects it, so an entry alone does not mean
	// that the process still runs.
	return stat.state == 'Z' || stat.state == 'X';
}


bool
ReadWhole(int fd, std::string& text)
{
	text.clear();
	char buffer[16384];
	ssize_t count;
	while ((count = read(fd, buffer, sizeof(buffer))) > 0)
		text.append(buffer, count);
	// 0 is the end of the file. After a read error the result is false and text keeps what came
	// before.
	return count == 0;
}


std::string
ExecutablePath(pid_t pid)
{
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/exe", (int)pid);
	char target[PATH_MAX];
	ssize_t length = readlink(path, target, sizeof(target) - 1);
	if (length <= 0)
		return std::string();
	// readlink adds no terminating zero, so the length has to be passed.
	return std::string(target, length);
}

}
