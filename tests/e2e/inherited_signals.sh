#!/usr/bin/env bash
# A daemon started by a parent that ignores signals (SIGCHLD, and SIGHUP
# as nohup does, and the quit signals) inherits those dispositions. Its
# Netscript is still waited for, so a good restart is reported as done,
# and SIGTERM is still its quit request.
. "$(dirname "$0")/lib.sh" "$1"

echo "--grow 0" >"$volume"/beos/etc/net_server_args
old=$(start_net_server --grow 0)
(trap '' CHLD HUP INT QUIT TERM; exec "$varnock" 1000) >"$out" 2>"$err" &
daemon=$!
wait_for 5 port_team "$signature" >/dev/null || fail "Varnock did not register"
wait_for 10 at_least 1 "^Team: $old$" "$out" || fail "net_server is not sampled"

"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 at_least 1 '^net_server rotated$' "$out" \
	|| fail "a good restart was not reported as done"
[ "$(count 'restart failed' "$err")" -eq 0 ] || fail "a good restart was said as failed"
wait_for 5 port_team application/x-vnd.Be-NETS >/dev/null || fail "no new net_server"

kill -TERM "$daemon"
status=0
wait "$daemon" || status=$?
daemon=""
[ "$status" -eq 0 ] || fail "Varnock ended with status $status at SIGTERM"
echo "1 passed, 0 failed"
