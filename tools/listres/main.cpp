// listres FILE...: lists the resources of executables and resource files.
// listres --help: says how to call it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "Listing.h"
#include "linux/resources/ResourceReader.h"
#include "linux/support/FileDescriptor.h"

using namespace BPrivate;

namespace {

void
PrintUsage(FILE* stream)
{
	fprintf(stream, "usage: listres FILE...\n"
		"  lists the resources of executables and resource files\n");
}

}


int
main(int argc, char** argv)
{
	if (argc < 2) {
		PrintUsage(stderr);
		return 2;
	}
	// Looked for only as the first argument; further on, --help is taken as a file name.
	if (strcmp(argv[1], "--help") == 0) {
		PrintUsage(stdout);
		return fflush(stdout) == 0 ? 0 : 1;
	}

	int result = 0;
	bool listed = false;
	for (int i = 1; i < argc; i++) {
		FileDescriptor file(open(argv[i], O_RDONLY | O_CLOEXEC));
		if (!file.IsValid()) {
			// Saved at once, because later library calls may change errno.
			int error = errno;
			fprintf(stderr, "listres: %s: %s\n", argv[i], strerror(error));
			result = 1;
			continue;
		}
		std::vector<Resource> resources;
		std::string error;
		ByteOrder order;
		status_t status = ReadResources(file.Get(), resources, error, &order);
		// A file without the entry is not a failure: its message goes to standard output as its
		// listing, and the exit status stays as it was. Other errors set the status to 1, and the
		// loop goes on with the next file.
		if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
			fprintf(stderr, "listres: %s: %s\n", argv[i], error.c_str());
			result = 1;
			continue;
		}
		// Listings are apart by a blank line.
		printf("%s%s: ", listed ? "\n" : "", argv[i]);
		listed = true;
		if (status == B_ENTRY_NOT_FOUND) {
			printf("%s\n", error.c_str());
			continue;
		}
		printf("%zu resource%s\n%s", resources.size(),
			resources.size() == 1 ? "" : "s",
			ListResources(resources, order).c_str());
	}
	// Standard output may be buffered, so a write error such as a full disk can first show up
	// here.
	if (fflush(stdout) != 0) {
		int error = errno;
		fprintf(stderr, "listres: cannot write the listing: %s\n",
			strerror(error));
		return 1;
	}
	return result;
}
