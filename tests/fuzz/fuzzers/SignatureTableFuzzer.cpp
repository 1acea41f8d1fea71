// Any text at all as the signature table: Parse must take it without
// crashing or reading outside it, and keep nothing beyond the table it
// fills. The table is read again whenever its file changes, so state that
// grew with every table ever read would grow for as long as the daemon
// runs.
#include <sanitizer/allocator_interface.h>
#include <stdint.h>
#include <stdlib.h>

#include "linux/SignatureTable.h"

using namespace BPrivate;

namespace {

const char* const kFileName = "/vol/beos/etc/app_signatures";

}


extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	// Whatever a first reading sets up once for all.
	SignatureTable().Parse("bad line\n", kFileName);
	SignatureTable().Parse("application/x-vnd.a /a match=^a[[:digit:]]\n",
		kFileName);
	SignatureTable().Parse("", kFileName);
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	size_t before = __sanitizer_get_current_allocated_bytes();
	SignatureTable().Parse(
		std::string(reinterpret_cast<const char*>(data), size), kFileName);
	// Once the tables are gone, nothing of them may be left.
	SignatureTable().Parse("", kFileName);
	if (__sanitizer_get_current_allocated_bytes() != before)
		abort();
	return 0;
}
