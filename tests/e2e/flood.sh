#!/usr/bin/env bash
# A flood of well-formed messages on the daemon's port. While a restart
# holds its loop up, the port takes no more than its queue's bound (256)
# and what the socket holds, and refuses the rest as full; once the loop
# goes on, the daemon samples the new server, a dbg1 sent in a second flood
# restarts it, and the quit request ends the daemon with status 0.
. "$(dirname "$0")/lib.sh" "$1"

# The first restart's script waits until the test lets it go on.
cat >"$volume"/beos/system/boot/Netscript <<SCRIPT
#!/bin/sh
touch "$volume"/held
until [ -e "$volume"/go ]; do sleep 0.01; done
"$volume"/beos/system/servers/net_server --grow 0 </dev/null >/dev/null 2>&1 &
SCRIPT
first=$(start_net_server --grow 0)
start_daemon 1000
wait_for 10 at_least 1 "^Team: $first$" "$out" || fail "net_server is not sampled"

"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 test -e "$volume"/held || fail "the restart's script did not start"
read -r _ accepted _ refused < <("$build"/flood "$signature" 4 20000 junk) \
	|| fail "the flood failed"
backlog=$(($(cat /proc/sys/net/unix/max_dgram_qlen) + 1))
[ "$accepted" -le $((256 + backlog)) ] \
	|| fail "the port took $accepted messages while the loop was held up"
[ "$refused" -gt 0 ] || fail "the port refused nothing while the loop was held up"

touch "$volume"/go
wait_for 10 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
wait_for 5 port_team application/x-vnd.Be-NETS >/dev/null || fail "no new net_server"
second=$(port_team application/x-vnd.Be-NETS)
wait_for 10 at_least 1 "^Team: $second$" "$out" \
	|| fail "the new net_server is not sampled after the flood"

# A dbg1 in the middle of a flood: sent again while the port is full.
"$build"/flood "$signature" 4 50000 junk >"$volume"/flood.out &
flood=$!
until "$build"/send-message "$signature" dbg1 2>/dev/null; do :; done
wait "$flood" || fail "the second flood failed"
wait_for 10 at_least 2 '^net_server rotated$' "$out" || fail "dbg1 did not restart net_server"
other_than_second() {
	local team
	team=$(port_team application/x-vnd.Be-NETS) && [ "$team" != "$second" ]
}
wait_for 5 other_than_second || fail "no third net_server"
third=$(port_team application/x-vnd.Be-NETS)
wait_for 10 at_least 1 "^Team: $third$" "$out" || fail "the third net_server is not sampled"
[ ! -s "$err" ] || fail "the daemon said something on standard error"

kill -TERM "$daemon"
status=0
wait "$daemon" || status=$?
daemon=""
[ "$status" -eq 0 ] || fail "Varnock ended with status $status after the flood"
echo "1 passed, 0 failed"
