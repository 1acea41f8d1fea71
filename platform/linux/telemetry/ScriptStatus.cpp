/*
 * Words a script's outcome for the log: -1 is explained by its errno, anything else is decoded as
 * a wait status, so 256 gives "exit 1".
 */
#include "linux/telemetry/Figures.h"

#include <errno.h>
#include <string.h>
#include <sys/wait.h>

namespace BPrivate {

std::string
ScriptStatus(int result, int error)
{
	if (result == -1) {
		if (error == ETIMEDOUT)
			return "timeout";
		const char* name = strerrorname_np(error);
		return std::string("error ")
			+ (name != nullptr ? name : std::to_string(error));
	}
	if (WIFEXITED(result))
		return "exit " + std::to_string(WEXITSTATUS(result));
	if (WIFSIGNALED(result))
		return "signal " + std::to_string(WTERMSIG(result));
	return "wait status " + std::to_string(result);
}

}
