// The network start-up script of the benchmark's boot volume. It does what
// the emulated platform's Netscript does, starting the boot volume's
// net_server in the background with the arguments in
// beos/etc/net_server_args and returning, and stamps (Stamp.h) the moment
// it starts ("script") and the moment the new server is executed ("exec",
// with the server's pid). A program rather than a shell script, so that
// the first stamp is not late by a shell's start.
#include <errno.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Stamp.h"


static void
Fail(const char* what)
{
	fprintf(stderr, "Netscript: %s: %s\n", what, strerror(errno));
	exit(1);
}


int
main()
{
	StampFile stamps;
	stamps.Stamp("script", getpid());

	const char* volume = getenv("BEOS_BOOT_VOLUME");
	if (volume == NULL) {
		fprintf(stderr, "Netscript: BEOS_BOOT_VOLUME is not set\n");
		return 1;
	}
	std::string server = std::string(volume) + "/beos/system/servers/net_server";
	std::ifstream argumentFile(std::string(volume) + "/beos/etc/net_server_args");
	std::vector<std::string> words{std::istream_iterator<std::string>(
		argumentFile), std::istream_iterator<std::string>()};
	std::vector<char*> arguments{server.data()};
	for (std::string& word : words)
		arguments.push_back(word.data());
	arguments.push_back(NULL);

	pid_t child = fork();
	if (child < 0)
		Fail("cannot start net_server");
	if (child > 0)
		return 0;

	int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (null < 0 || dup2(null, STDIN_FILENO) < 0
		|| dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0)
		_exit(1);
	stamps.Stamp("exec", getpid());
	execv(server.c_str(), arguments.data());
	_exit(127);
}
