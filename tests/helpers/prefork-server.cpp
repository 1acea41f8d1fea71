// prefork-server --pids FILE [--fill MB] [--workers K] [--grow MB]
//     [--every MS] [--cap MB] [--ignore-term [--term-times FILE]]
//     [--mappings N]
// A server of the pre-fork kind: the master fills MB megabytes (none
// unless given), then forks K workers (1 unless given) that only read
// them, sharing its pages. Each worker then writes GROW megabytes of its own
// every MS milliseconds (1000 unless given) until it holds CAP. A worker
// that ends is replaced by a new one; SIGTERM makes the master end its
// workers, wait for them and exit, unless --ignore-term, under which the
// master and its workers ignore it; the master appends the moment each one
// arrives to the --term-times file, in seconds since the epoch to the
// microsecond, a line each. With --mappings the master holds N mappings
// more, made after its first workers are forked so that they are its
// alone, none of them written. FILE holds the master's pid, then its
// workers', a line each, replaced whole as they change; a worker is in it
// once it has read the master's memory and made its first writes.
// Exit status 2 for a wrong call, 1 when the server cannot be set up.
#include <algorithm>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const size_t kPage = 4096;
const size_t kMegabyte = 1 << 20;

struct Plan {
	std::string pidFile;
	size_t fill = 0;
	size_t workers = 1;
	size_t grow = 0;
	long every = 1000;
	size_t cap = 0;
	bool ignoreTerm = false;
	std::string termTimes;
	size_t mappings = 0;
};


[[noreturn]] void
Fail(const char* what)
{
	fprintf(stderr, "prefork-server: %s: %s\n", what, strerror(errno));
	exit(1);
}


[[noreturn]] void
Usage()
{
	fprintf(stderr, "usage: prefork-server --pids FILE [--fill MB] "
		"[--workers K] [--grow MB] [--every MS] [--cap MB] [--ignore-term "
		"[--term-times FILE]] [--mappings N]\n");
	exit(2);
}


size_t
Number(const char* text)
{
	char* end;
	errno = 0;
	unsigned long value = text != nullptr ? strtoul(text, &end, 10) : 0;
	if (text == nullptr || *text == '\0' || *text == '-' || *end != '\0'
		|| errno != 0 || value > 100000)
		Usage();
	return value;
}


char*
Written(size_t megabytes)
{
	size_t size = megabytes * kMegabyte;
	void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
		MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (memory == MAP_FAILED)
		Fail("mmap");
	for (size_t offset = 0; offset < size; offset += kPage)
		static_cast<volatile char*>(memory)[offset] = 1;
	return static_cast<char*>(memory);
}


// Reads the master's memory, makes its first writes, says so on `ready`,
// then grows on its own until it holds the cap.
[[noreturn]] void
Work(const Plan& plan, const char* shared, int ready)
{
	size_t sum = 0;
	for (size_t offset = 0; offset < plan.fill * kMegabyte; offset += kPage)
		sum += static_cast<size_t>(
			static_cast<const volatile char*>(shared)[offset]);
	if (sum != plan.fill * kMegabyte / kPage)
		_exit(1);
	size_t held = 0;
	timespec next;
	clock_gettime(CLOCK_MONOTONIC, &next);
	for (bool first = true;; first = false) {
		if (held < plan.cap) {
			size_t step = std::min(plan.grow, plan.cap - held);
			Written(step);
			held += step;
		}
		if (first) {
			char done = 1;
			if (write(ready, &done, 1) != 1)
				_exit(1);
			close(ready);
		}
		if (held >= plan.cap || plan.grow == 0)
			break;
		next.tv_sec += plan.every / 1000;
		next.tv_nsec += plan.every % 1000 * 1000000;
		if (next.tv_nsec >= 1000000000) {
			next.tv_sec++;
			next.tv_nsec -= 1000000000;
		}
		while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr)
				== EINTR) {
		}
	}
	for (;;)
		pause();
}


// Forks a worker and waits until it is ready or has ended.
pid_t
Spawn(const Plan& plan, const char* shared, const sigset_t& workerMask)
{
	int ready[2];
	if (pipe(ready) != 0)
		Fail("pipe");
	pid_t worker = fork();
	if (worker < 0)
		Fail("fork");
	if (worker == 0) {
		close(ready[0]);
		if ((plan.ignoreTerm && signal(SIGTERM, SIG_IGN) == SIG_ERR)
			|| sigprocmask(SIG_SETMASK, &workerMask, nullptr) != 0)
			_exit(1);
		Work(plan, shared, ready[1]);
	}
	close(ready[1]);
	char done;
	while (read(ready[0], &done, 1) < 0 && errno == EINTR) {
	}
	close(ready[0]);
	return worker;
}


void
WritePids(const Plan& plan, const std::vector<pid_t>& workers)
{
	std::string text = std::to_string(getpid()) + "\n";
	for (pid_t worker : workers)
		text += std::to_string(worker) + "\n";
	std::string temporary = plan.pidFile + ".new";
	FILE* file = fopen(temporary.c_str(), "w");
	if (file == nullptr)
		Fail(temporary.c_str());
	bool written = fputs(text.c_str(), file) >= 0;
	if (fclose(file) != 0 || !written)
		Fail(temporary.c_str());
	if (rename(temporary.c_str(), plan.pidFile.c_str()) != 0)
		Fail(plan.pidFile.c_str());
}


// Mappings of one page each, none of them written: inaccessible and
// read-only by turns, so that no two neighbours merge.
void
AddMappings(size_t count)
{
	if (count == 0)
		return;
	void* memory = mmap(nullptr, count * kPage, PROT_NONE,
		MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (memory == MAP_FAILED)
		Fail("mmap");
	char* run = static_cast<char*>(memory);
	for (size_t page = 1; page < count; page += 2) {
		if (mprotect(run + page * kPage, kPage, PROT_READ) != 0)
			Fail("mprotect");
	}
}


void
AppendTermTime(const Plan& plan)
{
	if (plan.termTimes.empty())
		return;
	timespec now;
	if (clock_gettime(CLOCK_REALTIME, &now) != 0)
		Fail("clock_gettime");
	FILE* file = fopen(plan.termTimes.c_str(), "a");
	if (file == nullptr)
		Fail(plan.termTimes.c_str());
	bool written = fprintf(file, "%lld.%06ld\n",
		static_cast<long long>(now.tv_sec), now.tv_nsec / 1000) > 0;
	if (fclose(file) != 0 || !written)
		Fail(plan.termTimes.c_str());
}


[[noreturn]] void
EndWorkers(const std::vector<pid_t>& workers)
{
	for (pid_t worker : workers)
		kill(worker, SIGTERM);
	for (pid_t worker : workers) {
		while (waitpid(worker, nullptr, 0) < 0 && errno == EINTR) {
		}
	}
	exit(0);
}

}


int
main(int argc, char** argv)
{
	Plan plan;
	for (int i = 1; i < argc; i++) {
		const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
		if (strcmp(argv[i], "--ignore-term") == 0) {
			plan.ignoreTerm = true;
			continue;
		}
		if (value == nullptr)
			Usage();
		if (strcmp(argv[i], "--pids") == 0)
			plan.pidFile = value;
		else if (strcmp(argv[i], "--fill") == 0)
			plan.fill = Number(value);
		else if (strcmp(argv[i], "--workers") == 0)
			plan.workers = Number(value);
		else if (strcmp(argv[i], "--grow") == 0)
			plan.grow = Number(value);
		else if (strcmp(argv[i], "--every") == 0)
			plan.every = static_cast<long>(Number(value));
		else if (strcmp(argv[i], "--cap") == 0)
			plan.cap = Number(value);
		else if (strcmp(argv[i], "--term-times") == 0)
			plan.termTimes = value;
		else if (strcmp(argv[i], "--mappings") == 0)
			plan.mappings = Number(value);
		else
			Usage();
		i++;
	}
	if (plan.pidFile.empty() || plan.every == 0
		|| (!plan.termTimes.empty() && !plan.ignoreTerm))
		Usage();

	// The master takes its signals one at a time; workers as they come.
	sigset_t waited, workerMask;
	sigemptyset(&waited);
	sigaddset(&waited, SIGCHLD);
	sigaddset(&waited, SIGTERM);
	if (sigprocmask(SIG_BLOCK, &waited, &workerMask) != 0)
		Fail("sigprocmask");

	const char* shared = plan.fill > 0 ? Written(plan.fill) : nullptr;
	std::vector<pid_t> workers;
	for (size_t i = 0; i < plan.workers; i++)
		workers.push_back(Spawn(plan, shared, workerMask));
	AddMappings(plan.mappings);
	WritePids(plan, workers);

	for (;;) {
		int signal = sigwaitinfo(&waited, nullptr);
		if (signal < 0) {
			if (errno == EINTR)
				continue;
			Fail("sigwaitinfo");
		}
		if (signal == SIGTERM) {
			if (!plan.ignoreTerm)
				EndWorkers(workers);
			AppendTermTime(plan);
			continue;
		}
		bool changed = false;
		for (pid_t ended; (ended = waitpid(-1, nullptr, WNOHANG)) > 0;) {
			for (pid_t& worker : workers) {
				if (worker == ended) {
					worker = Spawn(plan, shared, workerMask);
					changed = true;
				}
			}
		}
		if (changed)
			WritePids(plan, workers);
	}
}
