// Floods an application's port with well-formed messages: each sender
// thread sends one flattened message without fields over and over, through
// the platform's own send to the proven port, until the time is up.
//
// usage: bench-flood SIGNATURE SENDERS SECONDS CODE
//
// Prints "accepted N refused N seconds S": the sends the port took, those
// it refused as full, and the time the senders ran.
#include <Message.h>

#include <atomic>
#include <chrono>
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
		fprintf(stderr, "usage: bench-flood SIGNATURE SENDERS SECONDS CODE\n");
		return 2;
	}
	std::string signature = argv[1];
	int senders = atoi(argv[2]);
	double seconds = atof(argv[3]);
	const unsigned char* text = reinterpret_cast<const unsigned char*>(argv[4]);
	BMessage message(uint32(text[0]) << 24 | uint32(text[1]) << 16
		| uint32(text[2]) << 8 | uint32(text[3]));

	std::vector<std::unique_ptr<PortFile>> ports = PortFile::Find(
		[&](const PortName& name) { return name.signature == signature; });
	if (ports.size() != 1) {
		fprintf(stderr, "bench-flood: %zu ports of %s\n", ports.size(),
			signature.c_str());
		return 1;
	}
	std::vector<char> flat(static_cast<size_t>(message.FlattenedSize()));
	if (message.Flatten(flat.data(), static_cast<ssize_t>(flat.size())) != B_OK)
		return 1;

	std::atomic<uint64> accepted(0), refused(0);
	std::atomic<bool> failed(false);
	auto start = std::chrono::steady_clock::now();
	auto end = start + std::chrono::duration<double>(seconds);
	std::vector<std::thread> threads;
	for (int i = 0; i < senders; i++) {
		threads.emplace_back([&] {
			uint64 took = 0, full = 0;
			while (std::chrono::steady_clock::now() < end) {
				// A batch between looks at the clock.
				for (int j = 0; j < 64; j++) {
					status_t status = ports[0]->Send(flat.data(), flat.size());
					if (status == B_OK)
						took++;
					else if (status == B_WOULD_BLOCK)
						full++;
					else {
						failed = true;
						return;
					}
				}
			}
			accepted += took;
			refused += full;
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	double ran = std::chrono::duration<double>(
		std::chrono::steady_clock::now() - start).count();
	if (failed) {
		fprintf(stderr, "bench-flood: a send failed\n");
		return 1;
	}
	printf("accepted %llu refused %llu seconds %.3f\n",
		(unsigned long long)accepted.load(), (unsigned long long)refused.load(),
		ran);
	return 0;
}
