// Ports of one process, for the benchmark and the tests: a process that
// holds many message ports, each made as an application makes its own
// (Port.cpp): a datagram socket passing credentials, mode 0600, bound in
// the port folder under a name with a fresh nonce, then touched.
//
// usage: bench-ports COUNT SIGNATURE
//
// Prints "ready COUNT" once every port is made, and holds them until
// SIGTERM or SIGINT, which removes their files and ends it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "linux/ports/PortFolder.h"
#include "linux/process/Process.h"

using BPrivate::PortName;


static void
Fail(const char* what)
{
	fprintf(stderr, "bench-ports: %s: %s\n", what, strerror(errno));
	exit(1);
}


static void
Usage()
{
	fprintf(stderr, "usage: bench-ports COUNT SIGNATURE\n");
	exit(2);
}


// Room for the ports and a few more descriptors.
static void
RaiseLimit(long count)
{
	rlimit limit;
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
		Fail("getrlimit");
	rlim_t wanted = static_cast<rlim_t>(count) + 64;
	if (limit.rlim_cur >= wanted)
		return;
	if (limit.rlim_max < wanted) {
		errno = EMFILE;
		Fail("the hard descriptor limit is too low");
	}
	limit.rlim_cur = wanted;
	if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
		Fail("setrlimit");
}


// Binds a new port socket at a free port name; returns the name.
static std::string
MakePort(int folder, PortName name)
{
	int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	int on = 1;
	if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0
		|| fchmod(fd, 0600) != 0)
		Fail("cannot make a socket");
	for (;;) {
		if (getrandom(&name.nonce, sizeof(name.nonce), 0)
				!= sizeof(name.nonce))
			Fail("getrandom");
		std::string file = BPrivate::PortFileName(name);
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		int length = snprintf(address.sun_path, sizeof(address.sun_path),
			"/proc/self/fd/%d/%s", folder, file.c_str());
		if (length <= 0 || static_cast<size_t>(length)
				>= sizeof(address.sun_path)) {
			errno = ENAMETOOLONG;
			Fail("the port's name");
		}
		if (bind(fd, reinterpret_cast<sockaddr*>(&address),
				sizeof(address)) == 0) {
			if (utimensat(folder, file.c_str(), nullptr,
					AT_SYMLINK_NOFOLLOW) != 0)
				Fail("cannot touch the port");
			return file;
		}
		if (errno != EADDRINUSE)
			Fail("bind");
	}
}


int
main(int argc, char** argv)
{
	if (argc != 3)
		Usage();
	char* end;
	errno = 0;
	long count = strtol(argv[1], &end, 10);
	if (*argv[1] == '\0' || *end != '\0' || errno != 0 || count < 1
		|| count > 1000000)
		Usage();

	// Blocked from the start, so that a quit request at any moment
	// removes what was made.
	sigset_t quit;
	sigemptyset(&quit);
	sigaddset(&quit, SIGTERM);
	sigaddset(&quit, SIGINT);
	if (sigprocmask(SIG_BLOCK, &quit, nullptr) != 0)
		Fail("sigprocmask");

	RaiseLimit(count);
	BPrivate::FileDescriptor folder = BPrivate::OpenPortFolderToStart();
	std::shared_ptr<BPrivate::Process> self
		= BPrivate::Process::Open(getpid());
	if (self == nullptr)
		Fail("cannot read its own start time");
	PortName name{getpid(), self->StartTime(), 0, argv[2]};
	std::vector<std::string> files;
	for (long i = 0; i < count; i++)
		files.push_back(MakePort(folder.Get(), name));
	printf("ready %ld\n", count);
	fflush(stdout);

	int signal;
	if (sigwait(&quit, &signal) != 0)
		Fail("sigwait");
	int status = 0;
	for (const std::string& file : files) {
		if (unlinkat(folder.Get(), file.c_str(), 0) != 0) {
			fprintf(stderr, "bench-ports: cannot remove %s: %s\n",
				file.c_str(), strerror(errno));
			status = 1;
		}
	}
	return status;
}
