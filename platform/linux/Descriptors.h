// The descriptors of an application: the roster holds one per application
// it follows, so the soft limit is raised to the hard one, and running
// short is said once, not once per process missed.
#ifndef _LINUX_DESCRIPTORS_H
#define _LINUX_DESCRIPTORS_H

#include <sys/resource.h>

namespace BPrivate {

// Puts /dev/null where standard input, output or error is closed, so that
// none of the application's own descriptors takes their numbers.
void FillStandardDescriptors();
// Raises the soft descriptor limit to the hard one; says why it cannot.
void RaiseDescriptorLimit();
// The soft limit from before it was raised, which children are given back
// (programs that loop up to the limit or use select() expect it); 0 when
// it was not raised.
rlim_t InheritedDescriptorLimit();

// Called with errno after a call that may have failed for want of
// descriptors: EMFILE and ENFILE are said once while the shortage lasts;
// 0 says descriptors were had again. Returns whether it was a shortage.
bool NoteDescriptorShortage(int error);

}

#endif
