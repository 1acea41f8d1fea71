#include "App.h"

#include <iostream>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static const int kDefaultMaxMegabytes = 80;


static void
Usage()
{
	std::cout << "Varnock: A tiny daemon process to monitor net_server's "
		"memory usage.\n\tUSAGE: Varnock [max mb ram]\n";
	exit(2);
}


// Only a whole decimal number, with an optional sign, is a limit: a typo
// such as "1G", "80MB" or "--version" would otherwise be read as a limit
// that restarts net_server at every sample.
static bool
IsWholeNumber(const char* text)
{
	if (*text == '+' || *text == '-')
		text++;
	if (*text == '\0')
		return false;
	for (; *text != '\0'; text++) {
		if (*text < '0' || *text > '9')
			return false;
	}
	return true;
}


int
main(int argc, char** argv)
{
	int maxMegabytes = kDefaultMaxMegabytes;
	if (argc >= 2) {
		if (strcmp(argv[1], "--help") == 0)
			Usage();

		if (!IsWholeNumber(argv[1]))
			Usage();

		// Saturate to the 32-bit range even where long is wider.
		long value = strtol(argv[1], NULL, 10);
		if (value > INT32_MAX)
			value = INT32_MAX;
		else if (value < INT32_MIN)
			value = INT32_MIN;
		maxMegabytes = static_cast<int>(value);

		// A negative limit can only be a typo. The sample is compared with
		// the limit as an unsigned 64-bit byte count, where a negative one
		// is close to 2^64: net_server would never be restarted.
		if (maxMegabytes < 0)
			Usage();
	}

	App app(maxMegabytes);
	app.Run();
	return 0;
}
