#!/usr/bin/env bash
# The tracked net_server ends while a second one keeps the count up, and a
# stranger gets its pid: the samples find the tracked team ended (all
# zero), never the stranger's counts, and a forced rotation cannot address
# the ended team (status 1) and leaves the stranger alone.
. "$(dirname "$0")/lib.sh" "$1"

cp "$(command -v sleep)" "$volume"/beos/bin/stranger
"$build"/take-pid "$volume"/beos/system/servers/net_server --grow 0 \
	-- "$volume"/beos/bin/stranger 600 >"$volume/taken" 2>&1 &
taker=$!
wait_for 5 test -s "$volume/taken" || fail "take-pid did not start net_server"
tracked=$(line 1 "$volume/taken")
wait_for 5 registered "$tracked" || fail "net_server $tracked did not register"
start_daemon 1000
second=$(start_net_server --grow 0)
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"

kill -9 "$tracked"
status=0
wait "$taker" || status=$?
[ "$status" -ne 77 ] || { echo "pids cannot be chosen here; skipped"; exit 77; }
[ "$status" -eq 0 ] || fail "take-pid failed: $(cat "$volume/taken")"
[ "$(line 2 "$volume/taken")" = "$tracked" ] || fail "the stranger did not get pid $tracked"
reports=$(count '^Team: ' "$out")
wait_for 10 at_least $((reports + 1)) '^Team: ' "$out" || fail "no report after the end"

first=$((reports * 4 + 1))
[ "$(line $first "$out")" = "Team: $tracked" ] || fail "another team is sampled"
[ "$(line $((first + 1)) "$out")" = "Image count: 0" ] || fail "the stranger's images were counted"
[ "$(line $((first + 2)) "$out")" = "Area count: 0" ] || fail "the stranger's areas were counted"
[ "$(line $((first + 3)) "$out")" = "RAM area size: 0" ] || fail "the stranger's RAM was counted"

"$build"/send-message "$signature" dbg1 || fail "send-message failed"
status=0
wait "$daemon" || status=$?
daemon=""
[ "$status" -eq 1 ] || fail "Varnock ended with status $status, not 1"
tail -n 1 "$err" | grep -qx "Couldn't send message to net_server." \
	|| fail "no messenger failure"
[[ "$(readlink /proc/"$tracked"/exe)" = "$volume"/beos/bin/stranger ]] \
	|| fail "the stranger is gone"
kill -0 "$second" || fail "the second net_server was touched"
echo "1 passed, 0 failed"
