#!/usr/bin/env bash
# A net_server killed with SIGKILL is seen to quit: the reports stop.
. "$(dirname "$0")/lib.sh" "$1"

netserver=$(start_net_server --grow 0)
start_daemon 1000
wait_for 10 at_least 1 "^Team: $netserver\$" "$out" || fail "no report"
kill -9 "$netserver"
reports=$(count "^Team: $netserver\$" "$out")
# The quit is told before a later launch, and the killed one's next sample
# would fall due before the first of a net_server started now: once that
# one is reported, the killed one's reports would have gone on.
second=$(start_net_server --grow 0)
wait_for 15 at_least 1 "^Team: $second\$" "$out" || fail "no report of the next net_server"
[ "$(count "^Team: $netserver\$" "$out")" -eq "$reports" ] || fail "reports went on"
[ ! -s "$err" ] || fail "standard error is not empty"
kill -0 "$daemon" || fail "Varnock ended"
echo "1 passed, 0 failed"
