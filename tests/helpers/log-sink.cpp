// log-sink PATH: stands in for the host's system log. Binds a local
// datagram socket at PATH, says "ready" and then writes every datagram it
// receives as a line on standard output, until killed.
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: log-sink PATH\n");
		return 2;
	}
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	if (strlen(argv[1]) >= sizeof(address.sun_path)) {
		fprintf(stderr, "log-sink: %s is too long for a socket\n", argv[1]);
		return 1;
	}
	strcpy(address.sun_path, argv[1]);
	int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address),
			sizeof(address)) != 0) {
		perror("log-sink: bind");
		return 1;
	}
	printf("ready %s\n", argv[1]);
	fflush(stdout);
	char entry[4096];
	for (;;) {
		ssize_t length = recv(fd, entry, sizeof(entry), 0);
		if (length < 0) {
			perror("log-sink: recv");
			return 1;
		}
		printf("%.*s\n", static_cast<int>(length), entry);
		fflush(stdout);
	}
}
