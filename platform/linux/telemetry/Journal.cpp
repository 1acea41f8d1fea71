#include "linux/telemetry/Journal.h"

#include <sys/stat.h>
#include <sys/uio.h>
// The entries carry no CODE_FILE and CODE_LINE of this file: they say where
// the daemon's event came from in their own fields.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace BPrivate {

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
	std::vector<iovec> vector;
	for (const std::string& field : fields)
		vector.push_back(iovec{const_cast<char*>(field.data()), field.size()});
	return sd_journal_sendv(vector.data(), static_cast<int>(vector.size()))
		== 0;
}

}
