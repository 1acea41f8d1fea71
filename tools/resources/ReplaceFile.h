// Replacing a file's contents so that readers see the old file or the new
// one, never a part: the bytes go to a temporary file in the same folder,
// which is then renamed over the original.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

namespace BPrivate {

// An existing file keeps its mode; a new one gets 0666 less the umask. A
// symbolic link is followed. B_OK, or B_IO_ERROR with error saying which
// step failed; the original is then untouched.
status_t ReplaceFile(const std::string& path, const std::vector<uint8>& bytes,
	std::string& error);

}
