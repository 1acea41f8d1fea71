#!/usr/bin/env bash
# send-message forces a rotation at once, whatever the memory held.
. "$(dirname "$0")/lib.sh" "$1"

echo "--grow 0" > "$volume"/beos/etc/net_server_args
old=$(start_net_server --grow 0)
start_daemon 1000

"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 5 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
[ "$(line 1 "$out")" = "net_server rotated" ] || fail "output before the rotation"
wait_for 5 port_team application/x-vnd.Be-NETS >/dev/null || fail "no new net_server"
[ "$(port_team application/x-vnd.Be-NETS)" != "$old" ] || fail "not replaced"
[ "$(count "NOTICE Varnock\[$daemon\]: Varnock: net_server rotated$" "$log")" -eq 1 ] \
	|| fail "no rotation in the system log"
echo "1 passed, 0 failed"
