#!/usr/bin/env bash
# A second net_server is warned about on standard error and in the system
# log, and the first one stays tracked.
. "$(dirname "$0")/lib.sh" "$1"

first=$(start_net_server --grow 0)
start_daemon 1000
second=$(start_net_server --grow 0)

expected=$'Varnock: warning - second instance of net_server launched.\nThis instance won\'t be tracked, because it probably can\'t acquire\nthe network device anyway.\n'
wait_for 5 test -s "$err" || fail "no warning"
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"
[ "$(cat "$err"; echo x)" = "${expected}x" ] || fail "warning text differs"
[ "$(line 1 "$out")" = "Team: $first" ] || fail "the first net_server is not the one tracked"
[ "$(count "WARNING Varnock\[$daemon\]: Varnock: second instance of net_server launched and disregarded.$" "$log")" -eq 1 ] \
	|| fail "no warning in the system log"
kill -0 "$second" || fail "the second net_server was touched"

# The tracked one ends while the second keeps the count: a forced restart
# finds no team to send to, says so and exits 1.
kill -9 "$first"
wait_for 5 bash -c "! kill -0 $first 2>/dev/null" || fail "the first net_server did not end"
said=$(wc -l < "$err")
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
status=0
wait "$daemon" || status=$?
daemon=""
[ "$status" -eq 1 ] || fail "Varnock ended with status $status"
[ "$(tail -n +$((said + 1)) "$err"; echo x)" = "Couldn't send message to net_server."$'\n'x ] \
	|| fail "standard error: $(cat "$err")"
kill -0 "$second" || fail "the second net_server was touched"
echo "1 passed, 0 failed"
