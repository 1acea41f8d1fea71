// The stand-in for the platform's networking server: an application that
// holds more resident memory as time passes, up to a cap, and quits when
// asked to.
#pragma once

#include <Application.h>

#include <vector>

class BMessageRunner;

extern const char* const kNetServerSignature;

struct GrowthPlan {
	uint32 startMegabytes = 1;
	uint32 growMegabytes = 1;
	bigtime_t every = 1000000;
	uint32 capMegabytes = 256;
};

class NetServer : public BApplication {
public:
	NetServer(const GrowthPlan& plan);
	virtual ~NetServer();

	virtual void MessageReceived(BMessage* message);

private:
	void Grow(uint32 megabytes);

	GrowthPlan fPlan;
	uint32 fHeldMegabytes;
	std::vector<void*> fChunks;
	BMessageRunner* fGrowthRunner;
};
