// Any text at all as the signature table: Parse must take it without
// crashing or reading outside it, and keep nothing beyond the table it
// fills. The table is read again whenever its file changes, so state that
// grew with every table ever read would grow for as long as the daemon
// runs.
#include <sanitizer/allocator_interface.h>
#include <stdint.h>
#include <stdlib.h>

#include "linux/table/SignatureTable.h"

using namespace BPrivate;

namespace {

const char* const kFileName = "/vol/beos/etc/app_signatures";

// The bytes this thread holds from the allocator while it counts; other
// threads (libFuzzer's own) do not count.
thread_local bool sCounting = false;
thread_local int64_t sHeld = 0;


void
Allocated(const volatile void*, size_t size)
{
	if (sCounting)
		sHeld += static_cast<int64_t>(size);
}


void
Freed(const volatile void* pointer)
{
	if (sCounting && pointer != nullptr) {
		sHeld -= static_cast<int64_t>(__sanitizer_get_allocated_size(
			const_cast<const void*>(pointer)));
	}
}

}


extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	__sanitizer_install_malloc_and_free_hooks(Allocated, Freed);
	// Whatever a first reading sets up once for all.
	SignatureTable().Parse("bad line\n", kFileName);
	SignatureTable().Parse("application/x-vnd.a /a match=^a[[:digit:]]\n",
		kFileName);
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string text(reinterpret_cast<const char*>(data), size);
	sHeld = 0;
	sCounting = true;
	{
		SignatureTable table;
		table.Parse(text, kFileName);
	}
	sCounting = false;
	// Once the table is gone, nothing of it may be left.
	if (sHeld != 0)
		abort();
	return 0;
}
