// What the roster says of things that may come by the thousand: second
// servers, other users' runs of a table program, root's runs that cannot
// be read. The first of each kind is said in full on standard error, the
// others counted (CountedWords.h), and a count that falls due is said when
// its timer fires, so that a flood that stops is still counted.
#pragma once

#include <string>

#include "linux/loop/Dispatcher.h"
#include "linux/support/CountedWords.h"
#include "linux/support/FileDescriptor.h"

namespace BPrivate {

class RosterWords {
public:
	// Its timer is served on the platform thread, with the dispatcher's
	// lock held, as are the calls.
	explicit RosterWords(Dispatcher& dispatcher);

	// One more thing of `kind`: `first` when it is the first, otherwise
	// counted as one `like` it. Both without "platform: ".
	void Say(const std::string& kind, const std::string& first,
		const std::string& like);
	// Stops the timer: nothing is said from then on but what Say says.
	void Stop();

	// The command line as it can be said on one line: bytes that are not
	// printable (a newline that would forge a line of its own) as \xNN.
	static std::string Printable(const std::string& text);

private:
	void Write(const std::vector<std::string>& lines);
	void SetTimer();
	void Expired();

	Dispatcher& fDispatcher;
	CountedWords fWords;
	// The source goes before the descriptor it waits on.
	FileDescriptor fTimer;
	Dispatcher::Source fTimerSource;
};

}
