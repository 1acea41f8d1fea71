// Giving memory back after a flood of messages on Linux. The port's thread
// allocates the messages in a malloc arena of its own, which frees pages
// only at its top: the rest of what a flood took stays resident unless it
// is trimmed.
#include <malloc.h>

#include "kit/Backend.h"

namespace BPrivate {

void
ReturnFreedMemory()
{
	// Says only whether there was anything to give back.
	malloc_trim(0);
}

}
