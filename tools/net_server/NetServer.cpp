/*
 * Runs an application whose resident memory grows in steps. The constructor takes the starting
 * amount and starts a runner that sends kGrow messages; MessageReceived answers each with another
 * Grow, until the cap is reached. The destructor gives back the runner and the mappings.
 */
#include "NetServer.h"

#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>

#include <string.h>
#include <sys/mman.h>

const char* const kNetServerSignature = "application/x-vnd.Be-NETS";

static const uint32 kGrow = 'grow';
static const size_t kMegabyte = 1024 * 1024;


NetServer::NetServer(const GrowthPlan& plan)
	:
	BApplication(kNetServerSignature),
	fPlan(plan),
	fHeldMegabytes(0),
	fGrowthRunner(NULL)
{
	Grow(fPlan.startMegabytes);
	// With no growth asked for, the runner stays NULL, which delete accepts.
	if (fPlan.growMegabytes > 0) {
		BMessage grow(kGrow);
		fGrowthRunner = new BMessageRunner(BMessenger(this), &grow,
			fPlan.every);
	}
}


NetServer::~NetServer()
{
	delete fGrowthRunner;
	for (void* chunk : fChunks)
		munmap(chunk, kMegabyte);
}


void
NetServer::MessageReceived(BMessage* message)
{
	if (message->what == kGrow)
		Grow(fPlan.growMegabytes);
	else
		BApplication::MessageReceived(message);
}


void
NetServer::Grow(uint32 megabytes)
{
	// One mapping per megabyte, written to so that it is resident.
	for (uint32 i = 0; i < megabytes && fHeldMegabytes < fPlan.capMegabytes;
			i++) {
		void* chunk = mmap(NULL, kMegabyte, PROT_READ | PROT_WRITE,
			MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		// Chunks mapped so far are kept, and the next kGrow message tries again.
		if (chunk == MAP_FAILED)
			return;
		memset(chunk, 0x5a, kMegabyte);
		fChunks.push_back(chunk);
		fHeldMegabytes++;
	}
}
