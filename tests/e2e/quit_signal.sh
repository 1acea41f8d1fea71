#!/usr/bin/env bash
# A server that stops cleanly on one signal alone, a master with a worker
# (memory=tree): the quit request is the signal its table line names, or
# SIGTERM when it names none, and reaches the master alone, which then
# ends cleanly, long before the 30 seconds after which it would be killed.
. "$(dirname "$0")/lib.sh" "$1"

server="$volume"/beos/system/servers/net_server
events="$volume"/events
cp "$build"/quit-server "$server"

# OPTION SIGNAL: the line's quit= option, and the signal the server stops on.
rows=(
	"quit=SIGINT INT"
	"quit=QUIT QUIT"
	"quit=SIGHUP HUP"
	"quit=USR2 USR2"
	"- TERM"
)
passed=0
for row in "${rows[@]}"; do
	read -r option own <<<"$row"
	[ "$option" = - ] && option=""
	echo "application/x-vnd.Be-NETS $server $option memory=tree" \
		> "$volume"/beos/etc/app_signatures
	echo "--on $own --log $events" > "$volume"/beos/etc/net_server_args
	rm -f "$events"
	"$volume"/beos/system/boot/Netscript
	wait_for 10 test -s "$events" || fail "$row: the server did not start"
	read -r _ master worker < "$events"
	start_daemon 1000
	"$build"/send-message "$signature" dbg1 || fail "$row: send-message failed"
	wait_for 60 at_least 1 '^net_server rotated$' "$out" || fail "$row: no rotation"
	[ "$(line 2 "$events")" = "clean $own" ] \
		|| fail "$row: the server did not stop on its own signal: $(cat "$events")"
	! runs "$master" && ! runs "$worker" || fail "$row: the old server still runs"
	[ ! -s "$err" ] || fail "$row: standard error is not empty"
	# The fresh server, started by the rotation, goes with this row's daemon.
	wait_for 10 at_least 2 '^ready ' "$events" || fail "$row: no fresh server"
	kill -9 "$daemon"; wait "$daemon" 2>/dev/null || true; daemon=""
	read -r _ master worker <<<"$(line 3 "$events")"
	kill -9 "$master" "$worker"
	passed=$((passed + 1))
done
echo "$passed passed, 0 failed"
