/*
 * Finds running applications from two sources, files in the port folder and processes whose
 * executable the signature table names, and merges them into one list. A port file's name carries
 * the team, start time and signature, so listing the folder and checking that each named process
 * still lives is enough for the first source. The second takes a process's executable path, looks
 * it up in the table and leaves out forked children. The parsed table is shared state behind a
 * lock, replaced as a whole when its file changes.
 */
#include "Registry.h"

#include <dirent.h>
#include <limits.h>
#include <mutex>
#include <set>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "BootVolume.h"
#include "Proc.h"

namespace BPrivate {

namespace {

// Encode and Decode share this set, so narrowing it makes existing port names unreadable. It must
// not contain '%', which starts an escape, nor '/', which cannot stand in a file name.
bool
IsPlainSignatureCharacter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
		|| (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'
		|| c == '+';
}


std::string
Encode(const std::string& signature)
{
	std::string encoded;
	// The byte must be unsigned: 0xC3 as a negative char would print as FFFFFFC3 and be cut to
	// "%FF" by the four-byte buffer.
	for (unsigned char c : signature) {
		if (IsPlainSignatureCharacter(c)) {
			encoded += c;
		} else {
			char escape[4];
			snprintf(escape, sizeof(escape), "%%%02X", c);
			encoded += escape;
		}
	}
	return encoded;
}


bool
Decode(const std::string& encoded, std::string& signature)
{
	signature.clear();
	for (size_t i = 0; i < encoded.size(); i++) {
		if (encoded[i] != '%') {
			if (!IsPlainSignatureCharacter(encoded[i]))
				return false;
			signature += encoded[i];
			continue;
		}
		// Two characters must follow the percent sign: "%2F" passes at i = 0 because 2 < 3, while
		// "%2" is refused.
		if (i + 2 >= encoded.size())
			return false;
		char* end;
		std::string hex = encoded.substr(i + 1, 2);
		long value = strtol(hex.c_str(), &end, 16);
		// Refusing zero keeps a NUL byte out of the signature, and the end check refuses an escape
		// such as "%2G".
		if (*end != '\0' || value <= 0)
			return false;
		signature += static_cast<char>(value);
		i += 2;
	}
	return !signature.empty();
}


bool
ParseNumber(const std::string& text, uint64& value)
{
	// strtoull by itself would accept leading spaces and a sign, so anything but digits is refused
	// first.
	if (text.empty() || text.find_first_not_of("0123456789")
			!= std::string::npos)
		return false;
	value = strtoull(text.c_str(), nullptr, 10);
	return true;
}


std::string
Trim(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t\r");
	if (start == std::string::npos)
		return std::string();
	size_t end = text.find_last_not_of(" \t\r");
	return text.substr(start, end - start + 1);
}

}


std::string
PortDirectory()
{
	return BootPath("/boot/var/run");
}


bool
MakePortDirectory()
{
	return MakeDirectories(PortDirectory(), 01777);
}


// Team 412, started at 98731, with signature "application/x-vnd.Be-TSTR" gives
// "412-98731-application%2Fx-vnd.Be-TSTR".
std::string
PortFileName(const Application& application)
{
	return std::to_string(application.team) + "-"
		+ std::to_string(application.startTime) + "-"
		+ Encode(application.signature);
}


bool
ParsePortFileName(const std::string& name, Application& application)
{
	// Only the first two dashes separate fields, since the signature may hold dashes of its own.
	// Names without them, such as "." and "..", fail here. Decode comes last and writes into the
	// result directly, so after a failure the signature may have changed while the other fields
	// have not.
	size_t first = name.find('-');
	size_t second = first == std::string::npos
		? std::string::npos : name.find('-', first + 1);
	uint64 team, startTime;
	if (second == std::string::npos
		|| !ParseNumber(name.substr(0, first), team) || team == 0
		|| team > INT32_MAX
		|| !ParseNumber(name.substr(first + 1, second - first - 1), startTime)
		|| !Decode(name.substr(second + 1), application.signature))
		return false;
	application.team = static_cast<team_id>(team);
	application.startTime = startTime;
	application.hasPort = true;
	return true;
}


bool
IsLive(const Application& application)
{
	uint64 startTime;
	// A pid can be taken again by a later process, so the start time must match too.
	return IsAlive(application.team, &startTime)
		&& startTime == application.startTime;
}


std::string
SignatureTable::Path()
{
	return BootPath("/boot/beos/etc/app_signatures");
}


std::shared_ptr<const SignatureTable>
SignatureTable::Current()
{
	static std::mutex lock;
	static std::shared_ptr<const SignatureTable> table;
	static struct timespec modified = {};
	static ino_t inode = 0;
	static std::string path;

	std::lock_guard<std::mutex> guard(lock);
	std::string currentPath = Path();
	struct stat st = {};
	bool exists = stat(currentPath.c_str(), &st) == 0;
	// Replacing the file gives another inode, and writing it in place another modification time;
	// either leads to a new reading. Callers that still hold the old table keep it alive through
	// their shared pointer.
	if (table != nullptr && currentPath == path && exists
		&& st.st_ino == inode && st.st_mtim.tv_sec == modified.tv_sec
		&& st.st_mtim.tv_nsec == modified.tv_nsec)
		return table;
	// Inode 0 records that the file was absent, so the empty table is kept until a file appears.
	if (table != nullptr && currentPath == path && !exists && inode == 0)
		return table;

	auto fresh = std::make_shared<SignatureTable>();
	FILE* file = exists ? fopen(currentPath.c_str(), "re") : nullptr;
	if (file != nullptr) {
		std::string text;
		char buffer[4096];
		size_t count;
		while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0)
			text.append(buffer, count);
		fclose(file);
		fresh->Parse(text, currentPath);
	}
	table = fresh;
	path = currentPath;
	// These values were taken before the reading, so a change made during it shows up as a
	// difference at the next call.
	inode = exists ? st.st_ino : 0;
	modified = exists ? st.st_mtim : timespec{};
	return table;
}


const std::string*
SignatureTable::SignatureFor(const std::string& executable) const
{
	// The first entry for a path wins. The returned pointer leads into the table and is valid only
	// while the caller holds it.
	for (const auto& [signature, path] : fEntries) {
		if (path == executable)
			return &signature;
	}
	return nullptr;
}


void
SignatureTable::Parse(const std::string& text, const std::string& fileName)
{
	// Reported once per process, however often the table is read again.
	static std::mutex reportLock;
	static std::set<std::string> reported;

	fEntries.clear();
	size_t lineNumber = 0;
	for (size_t start = 0; start < text.size();) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string line = Trim(text.substr(start, end - start));
		start = end + 1;
		lineNumber++;
		if (line.empty() || line[0] == '#')
			continue;

		// Only the first gap splits the line, so the path itself may contain spaces.
		size_t gap = line.find_first_of(" \t");
		std::string signature = line.substr(0, gap);
		std::string path = gap == std::string::npos
			? std::string() : Trim(line.substr(gap));
		if (signature.find('/') == std::string::npos || path.empty()
			|| path[0] != '/') {
			// The line's text is part of the key, so a bad line that is edited but still bad is
			// reported again.
			std::string key = fileName + ":" + std::to_string(lineNumber)
				+ ":" + line;
			std::lock_guard<std::mutex> guard(reportLock);
			if (reported.insert(key).second) {
				fprintf(stderr, "%s:%zu: not a \"signature absolute-path\" "
					"pair; line skipped\n", fileName.c_str(), lineNumber);
			}
			continue;
		}
		// Compare with resolved executables: resolve links in the table too.
		char resolved[PATH_MAX];
		// A path that cannot be resolved, perhaps because the program is not installed yet, is
		// kept as written.
		if (realpath(path.c_str(), resolved) != nullptr)
			path = resolved;
		fEntries.emplace_back(signature, path);
	}
}


bool
FindTableApplication(pid_t pid, const SignatureTable& table,
	Application& application)
{
	if (table.IsEmpty())
		return false;
	std::string executable = ExecutablePath(pid);
	// An unknown executable gives an empty path, which matches nothing because table paths start
	// with '/'.
	const std::string* signature = table.SignatureFor(executable);
	ProcessStat stat;
	if (signature == nullptr || !ReadStat(pid, stat) || HasEnded(stat))
		return false;

	// A forked child shares its parent's executable and, until it runs
	// something new, its parent's auxiliary vector, which holds addresses
	// that differ from one run of a program to the next.
	if (stat.parent > 0 && ExecutablePath(stat.parent) == executable) {
		std::string childVector, parentVector;
		// Both vectors must be readable and equal to rule the process out; otherwise it counts as
		// launched by itself.
		if (ReadProcFile(pid, "auxv", childVector)
			&& ReadProcFile(stat.parent, "auxv", parentVector)
			&& childVector == parentVector)
			return false;
	}

	application.team = pid;
	application.startTime = stat.startTime;
	application.signature = *signature;
	application.hasPort = false;
	return true;
}


// The applications of the live port files.
static std::vector<Application>
PortApplications()
{
	std::vector<Application> applications;
	std::set<team_id> seen;
	if (DIR* dir = opendir(PortDirectory().c_str())) {
		while (dirent* entry = readdir(dir)) {
			Application application;
			// The live check must come before the insert, or a stale file for a reused pid would
			// claim the team and hide its current port.
			if (ParsePortFileName(entry->d_name, application)
				&& IsLive(application) && seen.insert(application.team).second)
				applications.push_back(application);
		}
		closedir(dir);
	}
	return applications;
}


std::vector<Application>
RunningApplications()
{
	std::vector<Application> applications = PortApplications();
	std::set<team_id> withPort;
	for (const Application& application : applications)
		withPort.insert(application.team);

	std::shared_ptr<const SignatureTable> table = SignatureTable::Current();
	if (!table->IsEmpty()) {
		for (pid_t pid : ListProcesses()) {
			Application application;
			// A team with a live port is listed from that port alone, even if the table names its
			// executable too.
			if (withPort.count(pid) == 0
				&& FindTableApplication(pid, *table, application))
				applications.push_back(application);
		}
	}
	return applications;
}


bool
FindApplication(team_id team, Application& application)
{
	if (team <= 0)
		return false;
	for (const Application& running : PortApplications()) {
		if (running.team == team) {
			application = running;
			return true;
		}
	}
	// The temporary shared pointer lasts until the call returns, so the table stays valid even if
	// another thread replaces it meanwhile.
	return FindTableApplication(team, *SignatureTable::Current(),
		application);
}


team_id
FindTeam(const char* signature)
{
	if (signature == nullptr)
		return -1;
	// The one that started first, when several run.
	const Application* first = nullptr;
	std::vector<Application> running = RunningApplications();
	for (const Application& application : running) {
		// Start times are clock ticks, so two can be equal; the lower team then wins: of teams 31
		// and 29, both started at 500, 29 is returned. The pointer stays valid because the list is
		// not changed during the loop.
		if (application.signature == signature && (first == nullptr
				|| application.startTime < first->startTime
				|| (application.startTime == first->startTime
					&& application.team < first->team)))
			first = &application;
	}
	return first != nullptr ? first->team : -1;
}

}
