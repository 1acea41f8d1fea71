// The descriptors of an application: the roster holds one per application
// it follows, so the soft limit is raised to the hard one, and running
// short is said once, not once per process missed.
#pragma once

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

// Whether the error (errno) is a want of descriptors.
bool IsDescriptorShortage(int error);
// Says once, until descriptors are had again (`short` false), that
// applications are missed for want of descriptors.
void SayDescriptorShortage(bool isShort);

}
