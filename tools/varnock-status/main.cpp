// varnock-status: says how each daemon on the host is doing, from the
// metrics files that the daemons write, and exits 1 when any has a
// problem: a file that cannot be believed or read whole, a daemon that no
// longer runs, no server watched, a last restart that failed, figures that
// have gone stale.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Status.h"
#include "linux/host/TrustedPath.h"
#include "linux/process/Process.h"
#include "linux/telemetry/MetricsFile.h"
#include "linux/telemetry/MetricsText.h"

using namespace BPrivate;

namespace {

// More than the daemon ever writes: a bigger file is not one of its.
const size_t kLargestFile = 64 * 1024;

void
Usage(FILE* stream)
{
	fprintf(stream, "usage: varnock-status [--help]\n"
		"  says how each Varnock daemon of this user (root's for root) is\n"
		"  doing, from the metrics files they write; exits 0 when none has a\n"
		"  problem, 1 otherwise\n");
}


// The instance a file's name stands for: "" for varnock.prom, NAME for
// varnock@NAME.prom; false for any other name.
bool
InstanceOf(const std::string& fileName, std::string& instance)
{
	const std::string prefix = "varnock@", suffix = ".prom";
	if (fileName == "varnock.prom") {
		instance.clear();
		return true;
	}
	if (fileName.size() <= prefix.size() + suffix.size()
		|| fileName.compare(0, prefix.size(), prefix) != 0
		|| fileName.compare(fileName.size() - suffix.size(), suffix.size(),
			suffix) != 0)
		return false;
	instance = fileName.substr(prefix.size(),
		fileName.size() - prefix.size() - suffix.size());
	return MetricsFileName(instance) == fileName;
}


double
Now()
{
	timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	return static_cast<double>(now.tv_sec)
		+ static_cast<double>(now.tv_nsec) / 1e9;
}


// When the host booted, in seconds since the epoch; 0 when unknown.
double
BootTime()
{
	FILE* file = fopen("/proc/stat", "re");
	if (file == nullptr)
		return 0;
	char line[256];
	unsigned long long boot = 0;
	while (fgets(line, sizeof(line), file) != nullptr) {
		if (sscanf(line, "btime %llu", &boot) == 1)
			break;
	}
	fclose(file);
	return static_cast<double>(boot);
}


// When the process started, in seconds since the epoch.
double
Started(const Process& process)
{
	return BootTime() + static_cast<double>(process.StartTime())
		/ static_cast<double>(sysconf(_SC_CLK_TCK));
}


// The file's text, read through a descriptor that is a plain file of root
// or of this user alone, with no link followed; `problem` otherwise.
bool
ReadMetricsFile(int folder, const std::string& name, std::string& text,
	std::string& problem)
{
	int fd = openat(folder, name.c_str(),
		O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0) {
		problem = std::string("cannot be opened: ") + strerror(errno);
		return false;
	}
	FileDescriptor file(fd);
	struct stat st;
	if (fstat(fd, &st) != 0) {
		problem = std::string("cannot be read: ") + strerror(errno);
		return false;
	}
	if (!S_ISREG(st.st_mode) || st.st_nlink != 1
		|| (st.st_uid != 0 && st.st_uid != geteuid())
		|| (st.st_mode & 022) != 0) {
		problem = "is not a plain file of root's or this user's alone, "
			"which the daemon would have written; it is not believed";
		return false;
	}
	char buffer[4096];
	text.clear();
	for (;;) {
		ssize_t got = read(fd, buffer, sizeof(buffer));
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			problem = std::string("cannot be read: ") + strerror(errno);
			return false;
		}
		if (got == 0)
			return true;
		text.append(buffer, static_cast<size_t>(got));
		if (text.size() > kLargestFile) {
			problem = "is larger than the daemon writes one";
			return false;
		}
	}
}


DaemonView
ViewOf(const std::string& instance, const std::string& path,
	const Figures& figures)
{
	DaemonView view;
	view.name = instance.empty() ? "Varnock" : "Varnock@" + instance;
	view.file = path;
	view.figures = figures;
	view.now = Now();
	// A process that started after the daemon wrote its start is not the
	// daemon, whatever its pid.
	std::shared_ptr<Process> daemon = Process::Open(figures.daemon);
	view.daemonRuns = daemon != nullptr
		&& Started(*daemon) <= figures.startTime + 1;
	std::shared_ptr<Process> server = figures.team > 0
		? Process::Open(figures.team) : nullptr;
	std::string command;
	if (server != nullptr && server->ReadFile("cmdline", command, 4096)) {
		while (!command.empty() && command.back() == '\0')
			command.pop_back();
		std::replace(command.begin(), command.end(), '\0', ' ');
		view.serverCommand = command.empty() ? "?" : command;
		view.serverStarted = Started(*server);
	}
	return view;
}

}


int
main(int argc, char** argv)
{
	if (argc == 2 && strcmp(argv[1], "--help") == 0) {
		Usage(stdout);
		return 0;
	}
	if (argc != 1) {
		Usage(stderr);
		return 2;
	}

	std::string path = MetricsFolderPath();
	if (path.empty()) {
		printf("problem: XDG_RUNTIME_DIR is unset or not an absolute path, "
			"and a user other than root has its metrics there\n");
		return 1;
	}
	TrustedPath folder = TrustedPath::Open(path, TrustedPath::kFolder);
	if (folder.IsMissing()) {
		printf("problem: no daemon runs: the metrics folder %s is not "
			"there\n", path.c_str());
		return 1;
	}
	std::string untrusted = folder.error != 0 && folder.fault.empty()
		? "the metrics folder " + path + " cannot be opened: "
			+ strerror(folder.error)
		: folder.Describe("the metrics folder", geteuid());
	if (untrusted.empty() && (folder.status.st_mode & 022) != 0)
		untrusted = "the metrics folder " + path + " may be written by "
			"others than its owner";
	if (!untrusted.empty()) {
		printf("problem: %s; nothing in it is believed\n", untrusted.c_str());
		return 1;
	}

	int listing = openat(folder.descriptor.Get(), ".",
		O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
	if (entries == nullptr) {
		printf("problem: the metrics folder %s cannot be listed: %s\n",
			path.c_str(), strerror(errno));
		if (listing >= 0)
			close(listing);
		return 1;
	}
	std::vector<std::string> names;
	while (dirent* entry = readdir(entries)) {
		std::string instance;
		if (InstanceOf(entry->d_name, instance))
			names.push_back(entry->d_name);
	}
	std::sort(names.begin(), names.end());

	bool problems = false;
	for (const std::string& name : names) {
		std::string instance;
		InstanceOf(name, instance);
		std::string file = folder.path + "/" + name;
		std::string text, problem;
		Figures figures;
		if (!ReadMetricsFile(dirfd(entries), name, text, problem)
			|| !ParseMetrics(text, instance, figures, problem)) {
			printf("problem: %s %s\n", file.c_str(), problem.c_str());
			problems = true;
			continue;
		}
		for (const Line& line : DescribeDaemon(ViewOf(instance, file,
				figures))) {
			printf("%s%s\n", line.problem ? "problem: " : "",
				line.text.c_str());
			problems = problems || line.problem;
		}
	}
	closedir(entries);
	if (names.empty()) {
		printf("problem: no daemon runs: the metrics folder %s holds no "
			"daemon's file\n", path.c_str());
		return 1;
	}
	return problems ? 1 : 0;
}
