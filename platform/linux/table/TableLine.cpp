#include "linux/table/TableLine.h"

#include <limits.h>
#include <signal.h>

#include "linux/host/UserDatabase.h"
#include "linux/support/CountedWords.h"

namespace BPrivate {

namespace {

// The options, by the names they are written as; a line gives each at most
// once.
enum Option { kMemory, kUser, kQuit, kMatch, kPidFile, kOptionCount };
const std::string_view kOptions[kOptionCount] = {"memory=", "user=", "quit=",
	"match=", "pidfile="};


// The signals a quit request may be, by the names they are written as.
const struct {
	const char* name;
	int number;
} kQuitSignals[] = {
	{"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGTERM", SIGTERM},
	{"SIGHUP", SIGHUP}, {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},
};


bool
IsBlank(char c)
{
	return c == ' ' || c == '\t';
}


// Why a path cannot be one that the kernel takes, if it cannot.
std::string
PathTooLong(std::string_view path)
{
	if (path.size() >= PATH_MAX) {
		return "the path is " + Thousands(path.size()) + " bytes long, more "
			"than the " + std::to_string(PATH_MAX - 1) + " a path may hold";
	}
	for (size_t start = 0; start < path.size();) {
		size_t end = path.find('/', start);
		if (end == std::string_view::npos)
			end = path.size();
		if (end - start > NAME_MAX) {
			return "a name in the path is " + Thousands(end - start)
				+ " bytes long, more than the " + std::to_string(NAME_MAX)
				+ " a name may hold";
		}
		start = end + 1;
	}
	return std::string();
}


// The option whose name and "=" begin at `at`, or kOptionCount.
Option
OptionAt(std::string_view text, size_t at)
{
	for (int option = 0; option < kOptionCount; option++) {
		if (text.substr(at, kOptions[option].size()) == kOptions[option])
			return static_cast<Option>(option);
	}
	return kOptionCount;
}


// Where the next option begins at or after `from`: the first option's name
// after a blank; npos when there is none.
size_t
FindOption(std::string_view rest, size_t from)
{
	for (size_t i = from > 0 ? from : 1; i < rest.size(); i++) {
		if (IsBlank(rest[i - 1]) && OptionAt(rest, i) != kOptionCount)
			return i;
	}
	return std::string_view::npos;
}


// The first word of the pattern that is an option's name and "=" (at its
// start or after a blank), which the pattern took in as it runs to the end
// of the line; empty when none is.
std::string_view
OptionInPattern(std::string_view pattern)
{
	for (size_t i = 0; i < pattern.size(); i++) {
		if (i > 0 && !IsBlank(pattern[i - 1]))
			continue;
		Option option = OptionAt(pattern, i);
		if (option != kOptionCount && option != kMatch)
			return kOptions[option];
	}
	return std::string_view();
}


bool
ReadPattern(std::string_view value, SignatureTable::Entry& entry,
	std::string& problem, std::string& warning)
{
	entry.pattern = CommandPattern::Compile(std::string(value), problem);
	if (entry.pattern == nullptr) {
		problem = "bad pattern: " + problem;
		return false;
	}
	std::string swallowed(OptionInPattern(value));
	if (!swallowed.empty()) {
		warning = "the pattern holds " + swallowed + ", which is taken "
			"as part of it: options go before match=, whose pattern "
			"runs to the end of the line (write ["
			+ swallowed.substr(0, 1) + "]" + swallowed.substr(1)
			+ " if the pattern means the text)";
	}
	return true;
}


bool
ReadPidFile(std::string_view value, SignatureTable::Entry& entry,
	std::string& problem)
{
	entry.pidFile = Trim(value);
	if (entry.pidFile.empty() || entry.pidFile[0] != '/') {
		problem = "the pid file is not an absolute path";
		return false;
	}
	problem = PathTooLong(entry.pidFile);
	if (!problem.empty()) {
		problem = "the pid file: " + problem;
		return false;
	}
	return true;
}


bool
ReadMemory(std::string_view value, SignatureTable::Entry& entry,
	std::string& problem)
{
	value = Trim(value);
	if (value != "tree" && value != "process") {
		problem = "memory= is tree or process, not \"" + std::string(value)
			+ "\"";
		return false;
	}
	entry.memory = value == "tree" ? MemoryScope::kTree : MemoryScope::kProcess;
	return true;
}


// The signal that a quit= value names, with or without its "SIG"; false,
// with the fault in `problem`, when it is not one of kQuitSignals.
bool
ReadQuitSignal(std::string_view value, SignatureTable::Entry& entry,
	std::string& problem)
{
	value = Trim(value);
	std::string names;
	for (const auto& quit : kQuitSignals) {
		if (value == quit.name || value == quit.name + 3) {
			entry.quit = quit.number;
			return true;
		}
		names += names.empty() ? quit.name : std::string(", ") + quit.name;
	}
	problem = "quit= is one of " + names + ", not \"" + std::string(value)
		+ "\"";
	return false;
}


// The users a comma-separated list names, looked up in the user database;
// false, with the fault in `problem`, when one is none.
bool
ReadUsers(std::string_view value, SignatureTable::Entry& entry,
	std::string& problem)
{
	std::string_view list = Trim(value);
	for (size_t start = 0; start <= list.size();) {
		size_t end = list.find(',', start);
		if (end == std::string_view::npos)
			end = list.size();
		std::string name(list.substr(start, end - start));
		start = end + 1;
		if (name.empty()) {
			problem = "an empty user name in user=" + std::string(list);
			return false;
		}
		uid_t user;
		if (!FindUser(name, user, problem))
			return false;
		entry.users.push_back(user);
	}
	return true;
}


bool
ReadOption(Option option, std::string_view value, SignatureTable::Entry& entry,
	std::string& problem, std::string& warning)
{
	switch (option) {
		case kMatch:
			return ReadPattern(value, entry, problem, warning);
		case kPidFile:
			return ReadPidFile(value, entry, problem);
		case kMemory:
			return ReadMemory(value, entry, problem);
		case kQuit:
			return ReadQuitSignal(value, entry, problem);
		default:
			return ReadUsers(value, entry, problem);
	}
}


// Reads the options that follow the path, from `marker` on, into the
// entry; false, with the fault in `problem`, when one is not an option.
bool
ReadOptions(std::string_view rest, size_t marker, SignatureTable::Entry& entry,
	std::string& problem, std::string& warning)
{
	bool given[kOptionCount] = {};
	while (marker != std::string_view::npos) {
		Option option = OptionAt(rest, marker);
		size_t start = marker + kOptions[option].size();
		// A pattern is the rest of the line; any other value runs to the
		// next option.
		marker = option == kMatch ? std::string_view::npos
			: FindOption(rest, start);
		std::string_view value = rest.substr(start,
			marker == std::string_view::npos ? marker : marker - start);
		if (given[option]) {
			problem = std::string(kOptions[option]) + " is given twice";
			return false;
		}
		given[option] = true;
		if (given[kMatch] && given[kPidFile]) {
			problem = "match= and pidfile= cannot be given together";
			return false;
		}
		if (!ReadOption(option, value, entry, problem, warning))
			return false;
	}
	return true;
}

}


std::string_view
Trim(std::string_view text)
{
	size_t start = text.find_first_not_of(" \t\r");
	if (start == std::string_view::npos)
		return std::string_view();
	size_t end = text.find_last_not_of(" \t\r");
	return text.substr(start, end - start + 1);
}


bool
ReadTableLine(std::string_view line, SignatureTable::Entry& entry,
	std::string& problem, std::string& warning)
{
	// The kernel and the platform's messages take a text up to its first
	// NUL: such a line would name another path or signature than it says.
	if (line.find('\0') != std::string_view::npos) {
		problem = "a NUL byte, which no signature or path may hold";
		return false;
	}
	size_t gap = line.find_first_of(" \t");
	entry.signature = line.substr(0, gap);
	std::string_view rest = gap == std::string_view::npos
		? std::string_view() : Trim(line.substr(gap));
	size_t marker = FindOption(rest, 0);
	entry.executable = Trim(rest.substr(0, marker));
	if (entry.signature.find('/') == std::string_view::npos
		|| entry.executable.empty() || entry.executable[0] != '/') {
		problem = "not a \"signature absolute-path\" pair";
		return false;
	}
	problem = PathTooLong(entry.executable);
	return problem.empty()
		&& ReadOptions(rest, marker, entry, problem, warning);
}


std::string
SignatureTable::QuitSignalName(int number)
{
	for (const auto& quit : kQuitSignals) {
		if (quit.number == number)
			return quit.name;
	}
	return "signal " + std::to_string(number);
}

}
