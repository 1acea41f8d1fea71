// set-ids REAL EFFECTIVE SAVED: takes on those user ids (root only), as a
// process of root's that acts as another user for a while and may go back,
// and runs until a signal ends it. Exit status 1 when the ids cannot be
// had, 2 when called wrongly.
#include <charconv>
#include <stdio.h>
#include <string.h>
#include <unistd.h>


static bool
ParseUser(const char* text, uid_t& user)
{
	const char* end = text + strlen(text);
	auto [last, error] = std::from_chars(text, end, user);
	return error == std::errc() && last == end;
}


int
main(int argc, char** argv)
{
	uid_t real, effective, saved;
	if (argc != 4 || !ParseUser(argv[1], real)
		|| !ParseUser(argv[2], effective) || !ParseUser(argv[3], saved)) {
		fprintf(stderr, "usage: set-ids REAL EFFECTIVE SAVED\n");
		return 2;
	}
	if (setresuid(real, effective, saved) != 0) {
		perror("set-ids: setresuid");
		return 1;
	}
	for (;;)
		pause();
}
