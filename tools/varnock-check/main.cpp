// varnock-check: says what the daemon would make of its places: the
// signature table's lines, the problems that would keep it from watching
// what they name, the processes they name now, and Netscript.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Check.h"
#include "LinuxCheckHost.h"
#include "linux/host/BootVolume.h"
#include "linux/table/SignatureTable.h"

using namespace BPrivate;

namespace {

void
Usage(FILE* stream)
{
	fprintf(stream, "usage: varnock-check [--help]\n"
		"  says what Varnock would make of its signature table and Netscript,\n"
		"  in the places BEOS_BOOT_VOLUME and VARNOCK_INSTANCE choose, and\n"
		"  which running processes the table names; exits 0 when it finds\n"
		"  no problem, 1 otherwise\n");
}


// Where the places lie, as facts.
std::vector<Finding>
DescribePlaces()
{
	std::vector<Finding> findings;
	const char* volume = getenv("BEOS_BOOT_VOLUME");
	if (HasEmulatedBootVolume()) {
		findings.push_back(Finding{false, std::string("places: the boot "
			"volume ") + volume + " (BEOS_BOOT_VOLUME)"});
	} else
		findings.push_back(Finding{false, "places: the host's"});
	std::string instance = InstanceName();
	if (!instance.empty()) {
		findings.push_back(Finding{false, "instance: " + instance
			+ " (VARNOCK_INSTANCE)"});
	}
	std::string problem;
	int error = 0;
	if (HasUnusablePlaces(problem, error)) {
		findings.push_back(Finding{true, problem + ": " + strerror(error)
			+ "; the daemon cannot start"});
	}
	return findings;
}

}


int
main(int argc, char** argv)
{
	if (argc == 2 && strcmp(argv[1], "--help") == 0) {
		Usage(stdout);
		return 0;
	}
	if (argc != 1) {
		Usage(stderr);
		return 2;
	}

	std::vector<Finding> findings = DescribePlaces();
	// The script that the daemon runs, as the platform's shell maps it.
	Places places{SignatureTable::Path(),
		BootPath("/boot/beos/system/boot/Netscript")};
	// A bad instance has no places to look at.
	if (!places.table.empty()) {
		LinuxCheckHost host;
		std::vector<Finding> found = CheckPlaces(host, places);
		findings.insert(findings.end(), found.begin(), found.end());
	}

	size_t problems = 0;
	for (const Finding& finding : findings) {
		printf("%s%s\n", finding.isProblem ? "problem: " : "",
			finding.text.c_str());
		problems += finding.isProblem ? 1 : 0;
	}
	if (problems == 0)
		printf("no problem found\n");
	else
		printf("%zu problem%s found\n", problems, problems == 1 ? "" : "s");
	if (fflush(stdout) != 0) {
		fprintf(stderr, "varnock-check: cannot write what it found: %s\n",
			strerror(errno));
		return 1;
	}
	return problems == 0 ? 0 : 1;
}
