#!/usr/bin/env bash
# A pid file left behind names no newcomer, whatever the daemon's wall
# clock does: the followed service is killed, the clock set back by 120
# seconds (which makes the file look younger than any process started
# since), and the pid goes at once to another root process of the same
# program. The daemon does not adopt it, says so once, in the words that
# name no clock, and a forced restart finds no net_server to signal.
. "$(dirname "$0")/lib.sh" "$1"
. "$(dirname "$0")/clock_lib.sh"

server="$volume"/beos/bin/service
cp "$(command -v sleep)" "$server"
pidfile="$volume"/run/service.pid
mkdir -p "$volume"/run
echo "application/x-vnd.Be-NETS $server pidfile=$pidfile" >"$volume"/beos/etc/app_signatures

"$build"/take-pid "$server" 600 -- "$server" 600 >"$volume/taken" 2>&1 &
taker=$!
wait_for 5 test -s "$volume/taken" || fail "take-pid did not start the service"
old=$(line 1 "$volume/taken")
echo "$old" >"$pidfile"
set_clock +0
start_daemon_clocked 1000
wait_for 10 at_least 1 "^Team: $old$" "$out" || fail "the service is not sampled"

set_clock -120
kill -KILL "$old"
status=0
wait "$taker" || status=$?
[ "$status" -ne 77 ] || { echo "pids cannot be chosen here; skipped"; exit 77; }
[ "$status" -eq 0 ] || fail "take-pid failed: $(cat "$volume/taken")"
[ "$(line 2 "$volume/taken")" = "$old" ] || fail "the newcomer did not get pid $old"
wait_for 10 grep -qxF "platform: the pid file $pidfile was written before process $old started; it is ignored" "$err" \
	|| fail "the stale pid file was not refused"

"$build"/send-message "$signature" dbg1 || fail "send-message failed"
status=0
wait "$daemon" || status=$?
daemon=""
[ "$status" -eq 1 ] || fail "the forced restart ended the daemon with status $status, not 1"
[ "$(tail -n 1 "$err")" = "Couldn't send message to net_server." ] \
	|| fail "the forced restart found a net_server"
[ "$(wc -l <"$err")" -eq 2 ] || fail "standard error holds more than the refusal and the failed restart"
grep -q '^State:.*[RS]' /proc/"$old"/status || fail "the newcomer was stopped or killed"
echo "1 passed, 0 failed"
