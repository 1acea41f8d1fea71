#include "linux/process/Proc.h"

#include <OS.h>

#include <algorithm>
#include <charconv>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace BPrivate {

namespace {

// Once the text runs out it returns an empty token however often it is called, so ParseStat can
// take a fixed number of fields and leave missing ones to ToNumber, which rejects them.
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
	auto [end, error] = std::from_chars(token.data(),
		token.data() + token.size(), value, base);
	// from_chars stops at the first character that doesn't fit, so the end is compared too: "12x"
	// fails instead of giving 12.
	return error == std::errc() && end == token.data() + token.size();
}


// The digits of a number in base 10 or 16 (lower case) at the start of
// text: how many there are, none when there are none or too many.
size_t
ParseDigits(std::string_view text, int base, uint64& value)
{
	uint64 number = 0;
	size_t count = 0;
	for (; count < text.size(); count++) {
		char c = text[count];
		unsigned digit;
		if (c >= '0' && c <= '9')
			digit = static_cast<unsigned>(c - '0');
		else if (base == 16 && c >= 'a' && c <= 'f')
			digit = static_cast<unsigned>(c - 'a' + 10);
		else
			break;
		if (__builtin_mul_overflow(number, uint64(base), &number)
			|| __builtin_add_overflow(number, uint64(digit), &number))
			return 0;
	}
	value = number;
	return count;
}


// Takes a number and the `stop` right after it off the front of text.
bool
TakeNumber(std::string_view& text, char stop, uint64& value, int base)
{
	// The size test guards text[count]. With '-' and base 16, "7f00-7f10 " gives 0x7f00 and leaves
	// "7f10 ".
	size_t count = ParseDigits(text, base, value);
	if (count == 0 || count == text.size() || text[count] != stop)
		return false;
	text.remove_prefix(count + 1);
	return true;
}


bool
IsLowerHexDigit(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}


// Takes a mapping's "START-END PERM " off the front of text, the range
// into the mapping and the four letters of its permissions into perms.
bool
TakeRange(std::string_view& text, Mapping& mapping, std::string_view& perms)
{
	if (!TakeNumber(text, '-', mapping.start, 16)
		|| !TakeNumber(text, ' ', mapping.end, 16)
		|| mapping.end < mapping.start || text.size() < 5 || text[4] != ' ')
		return false;
	perms = text.substr(0, 4);
	text.remove_prefix(5);
	return true;
}


// Takes "OFFSET MAJOR:MINOR " off the front of text; the device is
// major << 32 | minor, each of them within 32 bits.
bool
TakeDevice(std::string_view& text, uint64& device)
{
	uint64 offset, major, minor;
	if (!TakeNumber(text, ' ', offset, 16) || !TakeNumber(text, ':', major, 16)
		|| !TakeNumber(text, ' ', minor, 16) || major > UINT32_MAX
		|| minor > UINT32_MAX)
		return false;
	device = major << 32 | minor;
	return true;
}


// Takes the inode off the front of text, which must end there or go on
// with the spaces before the path.
bool
TakeInode(std::string_view& text, uint64& inode)
{
	size_t digits = ParseDigits(text, 10, inode);
	if (digits == 0 || (digits < text.size() && text[digits] != ' '))
		return false;
	text.remove_prefix(digits);
	return true;
}


// The area protection of a mapping's "rwxp" letters.
uint32
Protection(std::string_view perms)
{
	return (perms[0] == 'r' ? B_READ_AREA : 0)
		| (perms[1] == 'w' ? B_WRITE_AREA : 0)
		| (perms[2] == 'x' ? B_EXECUTE_AREA : 0);
}


// "Key:      1234 kB", the key given with its colon.
bool
ParseKilobytesLine(std::string_view line, std::string_view key, uint64& bytes)
{
	if (line.compare(0, key.size(), key) != 0)
		return false;
	std::string_view rest = line.substr(key.size());
	size_t start = rest.find_first_not_of(' ');
	if (start == std::string_view::npos)
		return false;
	rest.remove_prefix(start);
	uint64 kilobytes;
	// The limit keeps the multiplication from wrapping. "Rss:   12 kB" ends up as 12288.
	if (!TakeNumber(rest, ' ', kilobytes, 10) || rest != "kB"
		|| kilobytes > UINT64_MAX / 1024)
		return false;
	bytes = kilobytes * 1024;
	return true;
}

}


bool
ParseStat(std::string_view text, StatLine& stat)
{
	// The command name in parentheses may itself hold spaces and
	// parentheses; the fields resume after the last ')'.
	size_t close = text.rfind(')');
	if (close == std::string_view::npos)
		return false;
	std::string_view rest = text.substr(close + 1);
	std::string_view fields[20];
	for (std::string_view& field : fields)
		field = NextToken(rest);
	return fields[0].size() == 1 && (stat.state = fields[0][0], true)
		&& ToNumber(fields[1], stat.parent)
		&& ToNumber(fields[17], stat.threads)
		&& ToNumber(fields[19], stat.startTime);
}


bool
ParseStatName(std::string_view text, std::string& name)
{
	// The name may itself hold parentheses: it runs to the last ')'.
	size_t open = text.find('(');
	size_t close = text.rfind(')');
	if (open == std::string_view::npos || close == std::string_view::npos
		|| close < open)
		return false;
	// From "12 (a (b)) S" this takes "a (b)".
	name = text.substr(open + 1, close - open - 1);
	return true;
}


std::string
ProcessName(std::string_view path)
{
	const size_t kNameLength = 15;
	size_t slash = path.rfind('/');
	std::string_view name = slash == std::string_view::npos ? path
		: path.substr(slash + 1);
	return std::string(name.substr(0, kNameLength));
}


bool
ParseMappingLine(std::string_view line, Mapping& mapping)
{
	// The kernel writes single spaces between the fields, then pads the
	// inode with spaces up to the path, which runs to the end of the line.
	// Lines of smaps's attributes start with a capital letter.
	if (line.empty() || !IsLowerHexDigit(line[0]))
		return false;
	std::string_view rest = line;
	std::string_view perms;
	uint64 device;
	if (!TakeRange(rest, mapping, perms) || !TakeDevice(rest, device)
		|| !TakeInode(rest, mapping.inode))
		return false;

	mapping.protection = Protection(perms);
	mapping.device = device;
	size_t pathStart = rest.find_first_not_of(' ');
	mapping.path = pathStart == std::string_view::npos
		? std::string_view() : rest.substr(pathStart);
	return true;
}


bool
ParseResidentLine(std::string_view line, uint64& bytes)
{
	return ParseKilobytesLine(line, "Rss:", bytes);
}


bool
ParseProportionalLine(std::string_view line, uint64& bytes)
{
	return ParseKilobytesLine(line, "Pss:", bytes);
}


LineReader::LineReader(int fd)
	:
	fFd(fd),
	fOffset(0),
	fStart(0),
	fEnd(0),
	fAtEnd(false),
	fFailed(false),
	fError(0),
	fCutting(false)
{
}


bool
LineReader::Next(std::string_view& line)
{
	for (;;) {
		std::string_view held(fBuffer + fStart, fEnd - fStart);
		size_t end = held.find('\n');
		if (fCutting) {
			// The rest of a line that was too long.
			fStart = end == std::string_view::npos ? fEnd : fStart + end + 1;
			fCutting = end == std::string_view::npos;
			held = std::string_view(fBuffer + fStart, fEnd - fStart);
			end = held.find('\n');
		}
		if (end != std::string_view::npos) {
			line = held.substr(0, end);
			fStart += end + 1;
			return true;
		}
		if (fFailed)
			return false;
		if (fAtEnd) {
			// A last line without a line feed still counts.
			line = held;
			fStart = fEnd;
			return !held.empty();
		}
		if (held.size() == kPieceSize) {
			line = held;
			fStart = fEnd;
			fCutting = true;
			return true;
		}
		memmove(fBuffer, held.data(), held.size());
		fStart = 0;
		fEnd = held.size();
		ssize_t count = pread(fFd, fBuffer + fEnd, kPieceSize - fEnd,
			fOffset);
		int error = errno;
		if (count < 0 && error == EINTR)
			continue;
		if (count < 0) {
			fFailed = true;
			fError = error;
		}
		else if (count == 0)
			fAtEnd = true;
		else {
			fEnd += static_cast<size_t>(count);
			fOffset += count;
		}
	}
}


bool
ParseIds(std::string_view text, UserIds& ids)
{
	bool haveUid = false, haveGid = false;
	while (!text.empty()) {
		size_t end = text.find('\n');
		std::string_view line = text.substr(0, end);
		text.remove_prefix(end == std::string_view::npos ? text.size()
			: end + 1);
		if (line.compare(0, 4, "Uid:") == 0) {
			line.remove_prefix(4);
			haveUid = ToNumber(NextToken(line), ids.uid)
				&& ToNumber(NextToken(line), ids.effectiveUid)
				&& ToNumber(NextToken(line), ids.savedUid);
		} else if (line.compare(0, 4, "Gid:") == 0) {
			line.remove_prefix(4);
			haveGid = ToNumber(NextToken(line), ids.gid);
		}
	}
	return haveUid && haveGid;
}


bool
ReadWhole(int fd, std::string& text, size_t limit)
{
	text.clear();
	char buffer[16384];
	ssize_t count = 0;
	while (text.size() < limit && (count = read(fd, buffer,
			std::min(sizeof(buffer), limit - text.size()))) > 0)
		text.append(buffer, static_cast<size_t>(count));
	return count >= 0;
}


bool
ReadWholeFromStart(int fd, std::string& text, size_t limit,
	bool shortReadEnds)
{
	text.clear();
	char buffer[16384];
	while (text.size() < limit) {
		size_t asked = std::min(sizeof(buffer), limit - text.size());
		ssize_t count = pread(fd, buffer, asked,
			static_cast<off_t>(text.size()));
		if (count < 0)
			return false;
		text.append(buffer, static_cast<size_t>(count));
		if (count == 0
			|| (shortReadEnds && static_cast<size_t>(count) < asked))
			break;
	}
	return true;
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
	return std::string(target, static_cast<size_t>(length));
}

}
