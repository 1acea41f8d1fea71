// forge: plays another user who plants things in the port folder, for the
// tests of what the platform believes.
//   forge socket PATH         binds a local datagram socket at PATH, says
//                             "ready" and holds it until killed
//   forge port DIR SIGNATURE  the same at a port name of its own: its pid,
//                             its start time and the signature
//   forge flood DIR NAME N    creates and removes DIR/NAME N times
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "linux/PortFolder.h"
#include "linux/Process.h"

static int
HoldSocket(const std::string& path)
{
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	if (path.size() >= sizeof(address.sun_path)) {
		fprintf(stderr, "forge: %s is too long for a socket\n", path.c_str());
		return 1;
	}
	strcpy(address.sun_path, path.c_str());
	int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address),
			sizeof(address)) != 0) {
		perror("forge: bind");
		return 1;
	}
	printf("ready %s\n", path.c_str());
	fflush(stdout);
	for (;;)
		pause();
}


int
main(int argc, char** argv)
{
	if (argc == 3 && strcmp(argv[1], "socket") == 0)
		return HoldSocket(argv[2]);
	if (argc == 4 && strcmp(argv[1], "port") == 0) {
		auto self = BPrivate::Process::Open(getpid());
		if (self == nullptr)
			return 1;
		return HoldSocket(std::string(argv[2]) + "/" + BPrivate::PortFileName(
			{self->Pid(), self->StartTime(), 1, argv[3]}));
	}
	if (argc == 5 && strcmp(argv[1], "flood") == 0) {
		std::string path = std::string(argv[2]) + "/" + argv[3];
		for (long i = strtol(argv[4], nullptr, 10); i > 0; i--) {
			int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
			if (fd < 0) {
				perror("forge: flood");
				return 1;
			}
			close(fd);
			unlink(path.c_str());
		}
		return 0;
	}
	fprintf(stderr, "usage: forge socket PATH | forge port DIR SIGNATURE | "
		"forge flood DIR NAME COUNT\n");
	return 2;
}
