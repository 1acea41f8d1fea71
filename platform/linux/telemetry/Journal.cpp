#include "linux/telemetry/Journal.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>

// The entries carry no CODE_FILE and CODE_LINE of this file: they say where
// the daemon's event came from in their own fields.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include "linux/support/SayOnce.h"

namespace BPrivate {

namespace {

// libsystemd and what it needs are loaded at the first entry that goes to
// the journal, so that where none does (no journal, or a boot volume) the
// daemon maps none of them.
decltype(&sd_journal_sendv)
JournalSend()
{
	static const decltype(&sd_journal_sendv) sSend = [] {
		void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
		void* send = library != nullptr
			? dlsym(library, "sd_journal_sendv") : nullptr;
		if (send == nullptr) {
			const char* error = dlerror();
			SayOnce(std::string("the journal's client "
				"libsystemd.so.0 cannot be loaded: ")
				+ (error != nullptr ? error : "no sd_journal_sendv")
				+ "; entries go to syslog");
		}
		return reinterpret_cast<decltype(&sd_journal_sendv)>(send);
	}();
	return sSend;
}

}


bool
HasJournal()
{
	struct stat st;
	return lstat("/run/systemd/journal/socket", &st) == 0
		&& S_ISSOCK(st.st_mode);
}


bool
SendToJournal(const std::vector<std::string>& fields)
{
	auto send = JournalSend();
	if (send == nullptr)
		return false;
	std::vector<iovec> vector;
	for (const std::string& field : fields)
		vector.push_back(iovec{const_cast<char*>(field.data()), field.size()});
	return send(vector.data(), static_cast<int>(vector.size())) == 0;
}

}
