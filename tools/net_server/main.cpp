/*
 * Reads the growth plan from pairs of option and value, then runs the server until it quits.
 * Options left out keep the defaults of GrowthPlan; bad input ends in Usage, which exits with
 * status 2.
 */
#include "NetServer.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void
Usage()
{
	fprintf(stderr, "usage: net_server [--start MB] [--grow MB] [--every MS] "
		"[--cap MB]\n"
		"  holds START megabytes, then GROW more every MS milliseconds up to "
		"CAP\n");
	exit(2);
}


static uint32
Number(const char* option, const char* text)
{
	char* end;
	errno = 0;
	unsigned long value = text != NULL ? strtoul(text, &end, 10) : 0;
	// The NULL test comes first because end is set only when strtoul ran. A minus sign is refused
	// since strtoul would accept it and wrap the value round.
	if (text == NULL || *text == '\0' || *text == '-' || *end != '\0'
		|| errno != 0 || value > 1000000) {
		fprintf(stderr, "net_server: %s takes a whole number up to 1000000\n",
			option);
		Usage();
	}
	return static_cast<uint32>(value);
}


int
main(int argc, char** argv)
{
	GrowthPlan plan;
	for (int i = 1; i < argc; i += 2) {
		const char* value = i + 1 < argc ? argv[i + 1] : NULL;
		if (strcmp(argv[i], "--start") == 0)
			plan.startMegabytes = Number(argv[i], value);
		else if (strcmp(argv[i], "--grow") == 0)
			plan.growMegabytes = Number(argv[i], value);
		else if (strcmp(argv[i], "--every") == 0)
			plan.every = static_cast<bigtime_t>(Number(argv[i], value)) * 1000;
		else if (strcmp(argv[i], "--cap") == 0)
			plan.capMegabytes = Number(argv[i], value);
		else
			Usage();
	}
	// A period of zero is refused here, as Number lets 0 through.
	if (plan.every <= 0)
		Usage();

	NetServer server(plan);
	server.Run();
	return 0;
}
