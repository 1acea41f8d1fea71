// The watchdog application: follows net_server through the roster,
// samples its memory and restarts it when it holds too much.
#pragma once

#include <Application.h>
#include <OS.h>

class BMessageRunner;

extern const char* const kAppSignature;
extern const char* const kNetserverSignature;

const uint32 kPollTick = 'ap01';
const uint32 kForceCycle = 'dbg1';

class App : public BApplication {
public:
	App(int maxMegabytes);
	virtual ~App();

	virtual void MessageReceived(BMessage* message);

	void CycleNetserver();

private:
	void StartPollRunner();
	void NetserverLaunched(BMessage* message);
	void NetserverQuit();
	void Sample();

	team_id fNetserverTeam;
	BMessageRunner* fPollRunner;
	int32 fInstanceCount;
	int fMaxMegabytes;
};
