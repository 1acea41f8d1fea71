// The application object: registration with the roster and the main loop.
#pragma once

#include <Looper.h>
#include <OS.h>

class BApplication : public BLooper {
public:
	// Registers the process under the signature; be_roster is usable once
	// the constructor returns.
	BApplication(const char* signature);
	virtual ~BApplication();

	// Runs the message loop on the calling thread until a quit request is
	// accepted.
	virtual thread_id Run();
	virtual void MessageReceived(BMessage* message);

	const char* Signature() const;

private:
	char* fSignature;
};

extern BApplication* be_app;
