#!/usr/bin/env bash
# A server that puts itself in the background and writes its pid file,
# watched by a daemon whose wall clock is set. Set forward by 120 seconds
# while the server is followed, the clock drops nothing: the
# server is sampled on, a forced restart rotates it and the new server's
# file names it. Set forward by 60 seconds before the daemon starts, the
# server's file still names it.
. "$(dirname "$0")/lib.sh" "$1"
. "$(dirname "$0")/clock_lib.sh"

server="$volume"/beos/system/servers/net_server
pidfile="$volume"/run/net_server.pid
cp "$build"/daemon-server "$server"
mkdir -p "$volume"/run
echo "application/x-vnd.Be-NETS $server pidfile=$pidfile" >"$volume"/beos/etc/app_signatures

# new_server OLD: the server that the pid file names once it names another
# than OLD and that one runs.
new_server() {
	local pid
	pid=$(cat "$pidfile" 2>/dev/null) || return 1
	[ -n "$pid" ] && [ "$pid" != "$1" ] && kill -0 "$pid" 2>/dev/null || return 1
	echo "$pid"
}

# stop_daemon: the daemon ends at SIGTERM, having said nothing on
# standard error.
stop_daemon() {
	kill -TERM "$daemon"
	wait "$daemon" || fail "Varnock ended with status $?"
	daemon=""
	[ ! -s "$err" ] || fail "standard error is not empty"
}

"$volume"/beos/system/boot/Netscript
first=$(wait_for 5 new_server none) || fail "no server wrote its pid file"
set_clock +0
start_daemon_clocked 1000
wait_for 10 at_least 1 "^Team: $first$" "$out" || fail "the server is not sampled"
set_clock +120
sampled=$(count "^Team: $first$" "$out")
# The second sample on is taken on the clock set.
wait_for 20 at_least $((sampled + 2)) "^Team: $first$" "$out" \
	|| fail "the server is not sampled on after the clock was set forward"
[ ! -s "$err" ] || fail "the clock set forward made the daemon say something"

"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
second=$(wait_for 10 new_server "$first") || fail "no server after the rotation"
wait_for 10 at_least 1 "^Team: $second$" "$out" \
	|| fail "the server after the rotation is not sampled"
stop_daemon
runs "$first" && fail "the rotated server $first still runs"

set_clock +60
start_daemon_clocked 1000
wait_for 10 at_least 1 "^Team: $second$" "$out" \
	|| fail "the server is not sampled by a daemon started after the clock was set forward"
stop_daemon
echo "1 passed, 0 failed"
