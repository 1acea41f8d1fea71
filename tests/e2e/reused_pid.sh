#!/usr/bin/env bash
# net_server obeys the quit request of a forced rotation, and at once a
# stranger gets its pid: the stranger is neither sampled, nor sent the
# quit request, nor killed, and the rotation goes on at once.
. "$(dirname "$0")/lib.sh" "$1"

cp "$(command -v sleep)" "$volume"/beos/bin/stranger
echo "--grow 0" > "$volume"/beos/etc/net_server_args
"$build"/take-pid "$volume"/beos/system/servers/net_server --grow 0 \
	-- "$volume"/beos/bin/stranger 600 >"$volume/taken" 2>&1 &
taker=$!
wait_for 5 test -s "$volume/taken" || fail "take-pid did not start net_server"
old=$(line 1 "$volume/taken")
wait_for 5 registered "$old" || fail "net_server $old did not register"
start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"

"$build"/send-message "$signature" dbg1 || fail "send-message failed"
status=0
wait "$taker" || status=$?
[ "$status" -ne 77 ] || { echo "pids cannot be chosen here; skipped"; exit 77; }
[ "$status" -eq 0 ] || fail "take-pid failed: $(cat "$volume/taken")"
[ "$(line 2 "$volume/taken")" = "$old" ] || fail "the stranger did not get pid $old"
wait_for 5 at_least 1 '^net_server rotated$' "$out" || fail "no rotation at once"
rotated=$(rotated_at "$out")
wait_for 10 has_line $((rotated + 1)) "$out" || fail "no report after the rotation"

[ "$(reports_before "$rotated" "$out")" = "Team: $old" ] || fail "no rotation after the reports of net_server $old"
[ "$(tail -n +"$rotated" "$out" | grep -c "^Team: $old$")" -eq 0 ] || fail "the stranger was sampled"
[[ "$(readlink /proc/"$old"/exe)" = "$volume"/beos/bin/stranger ]] \
	|| fail "the stranger is gone"
grep -q '^State:.*[RS]' /proc/"$old"/status || fail "the stranger was stopped or killed"
[ ! -s "$err" ] || fail "standard error is not empty"
echo "1 passed, 0 failed"
