// How long get_team_info gives a team's answer again while its process
// runs: a second, or two hundred times what it took to read where that is
// longer, so that a team asked about without pause costs at most half a
// percent of the time in reading, whatever its size; never longer than five
// seconds, so that a slow read (a loaded machine) does not hide a change
// for longer than the daemon's own period.
#pragma once

#include <OS.h>

namespace BPrivate {

const bigtime_t kAnswerFreshFor = 1000000;
const bigtime_t kAnswerCostFactor = 200;
const bigtime_t kAnswerFreshForAtMost = 5000000;

}
