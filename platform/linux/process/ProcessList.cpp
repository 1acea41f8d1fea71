/*
 * Lists the processes in /proc as sorted pid and inode pairs, so that two listings can be compared
 * for new ones, and looks up a single pid's executable or name by its path there.
 */
#include "linux/process/ProcessList.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <stdio.h>
#include <string.h>

#include "linux/process/Proc.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

std::vector<ProcEntry>
ReadProcessList()
{
	std::vector<ProcEntry> processes;
	DIR* dir = opendir("/proc");
	if (dir == nullptr)
		return processes;
	while (dirent* entry = readdir(dir)) {
		pid_t pid = 0;
		const char* end = entry->d_name + strlen(entry->d_name);
		auto [last, error] = std::from_chars(entry->d_name, end, pid);
		// The whole name must be a number: "self" fails to parse, and "12ab" stops short of its
		// end.
		if (error == std::errc() && last == end && pid > 0)
			processes.push_back(ProcEntry{pid, entry->d_ino});
	}
	closedir(dir);
	// readdir promises no order, and set_difference in NewProcesses needs both lists sorted by
	// this same comparison.
	std::sort(processes.begin(), processes.end());
	return processes;
}


std::vector<ProcEntry>
NewProcesses(const std::vector<ProcEntry>& now,
	const std::vector<ProcEntry>& before)
{
	std::vector<ProcEntry> fresh;
	// A reused pid counts as new: {50, 9} now is not matched by {50, 7} before.
	std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
		std::back_inserter(fresh));
	return fresh;
}


bool
ExecutableIdOf(pid_t pid, FileId& id)
{
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/exe", (int)pid);
	return IdentifyFile(path, id);
}



bool
ProcessNameOf(pid_t pid, std::string& name)
{
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/stat", (int)pid);
	FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
	std::string text;
	return file.IsValid() && ReadWhole(file.Get(), text)
		&& ParseStatName(text, name);
}

}
