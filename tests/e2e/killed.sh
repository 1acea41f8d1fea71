#!/usr/bin/env bash
# A net_server killed with SIGKILL is seen to quit: the reports stop.
. "$(dirname "$0")/lib.sh" "$1"

netserver=$(start_net_server --grow 0)
start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"
kill -9 "$netserver"
reports=$(count '^Team: ' "$out")
sleep 11
[ "$(count '^Team: ' "$out")" -eq "$reports" ] || fail "reports went on"
[ ! -s "$err" ] || fail "standard error is not empty"
kill -0 "$daemon" || fail "Varnock ended"
echo "1 passed, 0 failed"
