// flood: floods the port of the running application with a signature with
// messages of one code and no fields, as fast as it can.
//   flood SIGNATURE SENDERS COUNT CODE   each of SENDERS threads sends COUNT
//                                        messages; prints "accepted N
//                                        refused N", refused being the
//                                        sends that found the port full
// It exits 1 when there is no such port or a send fails otherwise.
#include <Message.h>

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

#include "linux/ports/PortFile.h"

using namespace BPrivate;

int
main(int argc, char** argv)
{
	if (argc != 5 || strlen(argv[4]) != 4) {
		fprintf(stderr, "usage: flood SIGNATURE SENDERS COUNT CODE\n");
		return 2;
	}
	std::string signature = argv[1];
	int senders = atoi(argv[2]);
	long count = atol(argv[3]);
	const unsigned char* text = reinterpret_cast<const unsigned char*>(argv[4]);
	BMessage message(uint32(text[0]) << 24 | uint32(text[1]) << 16
		| uint32(text[2]) << 8 | uint32(text[3]));
	std::vector<char> flat(static_cast<size_t>(message.FlattenedSize()));
	if (message.Flatten(flat.data(), static_cast<ssize_t>(flat.size())) != B_OK)
		return 1;

	auto ports = PortFile::Find(
		[&](const PortName& name) { return name.signature == signature; });
	if (ports.size() != 1) {
		fprintf(stderr, "flood: %zu ports of %s\n", ports.size(),
			signature.c_str());
		return 1;
	}
	std::atomic<long> accepted(0), refused(0);
	std::atomic<bool> failed(false);
	std::vector<std::thread> threads;
	for (int i = 0; i < senders; i++) {
		threads.emplace_back([&] {
			for (long n = 0; n < count; n++) {
				status_t status = ports[0]->Send(flat.data(), flat.size());
				if (status == B_OK)
					accepted++;
				else if (status == B_WOULD_BLOCK)
					refused++;
				else
					failed = true;
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	if (failed) {
		fprintf(stderr, "flood: a send failed otherwise than on a full port\n");
		return 1;
	}
	printf("accepted %ld refused %ld\n", accepted.load(), refused.load());
	return 0;
}
