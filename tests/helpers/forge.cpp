// forge: plays another user who plants things in the port folder, for the
// tests of what the platform believes.
//   forge socket PATH         binds a local datagram socket at PATH, says
//                             "ready" and holds it until killed
//   forge port DIR SIGNATURE  the same at a port name of its own: its pid,
//                             its start time and the signature
//   forge flood DIR NAME N    creates and removes DIR/NAME N times
//   forge squat DIR NAME      keeps taking DIR/NAME until killed, as a file,
//                             a folder, a fifo and a symbolic link, letting
//                             it go again between kinds; says "ready" after
//                             the first round
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "linux/ports/PortFolder.h"
#include "linux/process/Process.h"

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


// Makes a file of the kind at the path, where it is free: a plain file, a
// folder, a fifo or a symbolic link. Whether it was made.
static bool
Make(const std::string& path, int kind)
{
	switch (kind) {
		case 0: {
			int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
			if (fd < 0)
				return false;
			close(fd);
			return true;
		}
		case 1:
			return mkdir(path.c_str(), 0755) == 0;
		case 2:
			return mkfifo(path.c_str(), 0644) == 0;
		default:
			return symlink("/etc/passwd", path.c_str()) == 0;
	}
}


// Tries to make the name as each kind in turn, a thousand times in a row,
// so that it is taken again the moment it is free, then lets go of what it
// made, to make it anew as the next kind. Every step may fail: the name
// may be someone else's, which a user cannot remove in a sticky folder.
static int
Squat(const std::string& folder, const std::string& name)
{
	std::string path = folder + "/" + name;
	for (bool ready = false;; ready = true) {
		for (int kind = 0; kind < 4; kind++) {
			for (int attempt = 0; attempt < 1000; attempt++)
				Make(path, kind);
			if (unlink(path.c_str()) != 0)
				rmdir(path.c_str());
		}
		if (!ready) {
			printf("ready %s\n", path.c_str());
			fflush(stdout);
		}
	}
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
	if (argc == 4 && strcmp(argv[1], "squat") == 0)
		return Squat(argv[2], argv[3]);
	fprintf(stderr, "usage: forge socket PATH | forge port DIR SIGNATURE | "
		"forge flood DIR NAME COUNT | forge squat DIR NAME\n");
	return 2;
}
