// send-message SIGNATURE CODE: sends a message with the four-character code
// and no fields to the running application with that signature, the one
// of the instance VARNOCK_INSTANCE names if it names one.
// send-message --help: says how to call it.
#include <Message.h>
#include <Messenger.h>

#include <stdio.h>
#include <string.h>
#include <string>

#include "linux/host/BootVolume.h"

namespace {

void
PrintUsage(FILE* stream)
{
	fprintf(stream, "usage: send-message SIGNATURE CODE\n"
		"  CODE is four characters, for example dbg1\n");
}

}


int
main(int argc, char** argv)
{
	if (argc > 1 && strcmp(argv[1], "--help") == 0) {
		PrintUsage(stdout);
		return fflush(stdout) == 0 ? 0 : 1;
	}
	if (argc != 3 || strlen(argv[2]) != 4) {
		PrintUsage(stderr);
		return 2;
	}
	// A bad name has no port folder to look in.
	std::string problem;
	if (BPrivate::IsBadInstance(problem)) {
		fprintf(stderr, "send-message: %s\n", problem.c_str());
		return 2;
	}
	const char* signature = argv[1];
	const unsigned char* text = reinterpret_cast<const unsigned char*>(argv[2]);
	uint32 code = uint32(text[0]) << 24 | uint32(text[1]) << 16
		| uint32(text[2]) << 8 | uint32(text[3]);

	status_t status;
	BMessenger target(signature, -1, &status);
	if (status != B_OK) {
		fprintf(stderr, "send-message: no application with signature %s is "
			"running\n", signature);
		return 1;
	}
	BMessage message(code);
	status = target.SendMessage(&message);
	if (status != B_OK) {
		fprintf(stderr, "send-message: %s refused the message%s\n", signature,
			status == B_NOT_ALLOWED ? " (another user's application)" : "");
		return 1;
	}
	return 0;
}
