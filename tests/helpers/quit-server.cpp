// quit-server --on SIGNAL --log FILE
// A server that shuts down cleanly on one signal alone, as some services
// stop only on their own: the master forks a worker, then waits for
// signals. SIGNAL (INT, QUIT, TERM, HUP, USR1 or USR2) makes it end its
// worker, wait for it, append "clean SIGNAL" to FILE and exit 0; any other
// of those six is appended as "ignored NAME" and changes nothing. FILE
// gets "ready MASTER WORKER" once both run. Exit status 2 for a wrong call,
// 1 when the server cannot be set up.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const struct {
	const char* name;
	int number;
} kSignals[] = {
	{"INT", SIGINT}, {"QUIT", SIGQUIT}, {"TERM", SIGTERM},
	{"HUP", SIGHUP}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
};


[[noreturn]] void
Fail(const char* what)
{
	fprintf(stderr, "quit-server: %s: %s\n", what, strerror(errno));
	_exit(1);
}


[[noreturn]] void
Usage()
{
	fprintf(stderr, "usage: quit-server --on SIGNAL --log FILE\n");
	_exit(2);
}


const char*
NameOf(int number)
{
	for (const auto& known : kSignals) {
		if (known.number == number)
			return known.name;
	}
	return "?";
}


void
Append(const std::string& file, const std::string& text)
{
	FILE* log = fopen(file.c_str(), "a");
	if (log == nullptr)
		Fail(file.c_str());
	if (fprintf(log, "%s\n", text.c_str()) < 0 || fclose(log) != 0)
		Fail(file.c_str());
}

}


int
main(int argc, char** argv)
{
	int own = 0;
	std::string logFile;
	for (int i = 1; i < argc; i++) {
		std::string option = argv[i];
		if (i + 1 >= argc)
			Usage();
		std::string value = argv[++i];
		if (option == "--log")
			logFile = value;
		else if (option == "--on") {
			for (const auto& known : kSignals) {
				if (value == known.name)
					own = known.number;
			}
		} else
			Usage();
	}
	if (own == 0 || logFile.empty())
		Usage();

	// Blocked before the fork, so that the worker, which waits for its end
	// alone, takes none of them either.
	sigset_t set;
	sigemptyset(&set);
	for (const auto& known : kSignals)
		sigaddset(&set, known.number);
	if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0)
		Fail("sigprocmask");

	pid_t worker = fork();
	if (worker < 0)
		Fail("fork");
	if (worker == 0) {
		for (;;)
			pause();
	}
	Append(logFile, "ready " + std::to_string(getpid()) + " "
		+ std::to_string(worker));

	for (;;) {
		int number;
		if (sigwait(&set, &number) != 0)
			Fail("sigwait");
		if (number != own) {
			Append(logFile, std::string("ignored ") + NameOf(number));
			continue;
		}
		if (kill(worker, SIGKILL) != 0)
			Fail("kill");
		while (waitpid(worker, nullptr, 0) < 0) {
			if (errno != EINTR)
				Fail("waitpid");
		}
		Append(logFile, std::string("clean ") + NameOf(number));
		return 0;
	}
}
