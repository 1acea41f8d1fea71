// Stands in for the messenger that BMessage::SendReply makes, which would
// bring in the whole kit and a platform behind it. The message fuzzer never
// replies: reaching it is a fault.
#include <Messenger.h>

#include <stdlib.h>

BMessenger::BMessenger(const char*, team_id, status_t*)
{
	abort();
}


status_t
BMessenger::SendMessage(uint32, BHandler*) const
{
	abort();
}
