#!/usr/bin/env bash
# A net_server not built on the platform that puts itself in the
# background (fork, setsid, fork, the parents exit) and writes a pid file:
# the signature table names it by that file. Netscript starts it; the
# daemon samples the process the file names, rotates it twice, and follows
# each new one by the file. The worker each one forks, which runs the same
# program and stays behind, orphaned, is never taken for it, not even when
# the table is read again and every process looked at.
. "$(dirname "$0")/lib.sh" "$1"

server="$volume"/beos/system/servers/net_server
pidfile="$volume"/run/net_server.pid
cp "$build"/daemon-server "$server"
mkdir -p "$volume"/run
echo "$pidfile" > "$volume"/beos/etc/net_server_args
table="$volume"/beos/etc/app_signatures
echo "application/x-vnd.Be-NETS $server pidfile=$pidfile" > "$table"

# new_server OLD: the server that the pid file names once it names another
# than OLD and that one runs.
new_server() {
	local pid
	pid=$(cat "$pidfile" 2>/dev/null) || return 1
	[ -n "$pid" ] && [ "$pid" != "$1" ] && kill -0 "$pid" 2>/dev/null || return 1
	echo "$pid"
}

"$volume"/beos/system/boot/Netscript
servers=($(wait_for 5 new_server none)) || fail "no server wrote its pid file"
# When each server started, which tells it from a later process given its pid.
declare -A since
since[${servers[0]}]=$(start_time "${servers[0]}") || fail "server ${servers[0]} ended"
workers=($(cat "$pidfile.worker"))
start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"

for round in 1 2; do
	cp "$table" "$table.new"
	mv "$table.new" "$table"
	"$build"/send-message "$signature" dbg1 || fail "send-message failed"
	wait_for 10 at_least "$round" '^net_server rotated$' "$out" || fail "no rotation $round"
	servers+=($(wait_for 10 new_server "${servers[-1]}")) || fail "no server after rotation $round"
	since[${servers[-1]}]=$(start_time "${servers[-1]}") || fail "server ${servers[-1]} ended"
	workers+=($(cat "$pidfile.worker"))
	wait_for 10 at_least 1 "^Team: ${servers[-1]}$" "$out" \
		|| fail "the server $round rotations on is not sampled"
done
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""

# Each server in turn, none of the workers, and nothing else.
expected=""
previous=""
while read -r team; do
	[ "$team" = "$previous" ] && continue
	expected+="$team "
	previous=$team
done < <(sed -n 's/^Team: //p' "$out")
[ "$expected" = "${servers[*]} " ] || fail "sampled $expected, not the servers ${servers[*]}"
for worker in "${workers[@]}"; do
	kill -0 "$worker" 2>/dev/null || fail "the worker $worker was stopped"
done
for old in "${servers[0]}" "${servers[1]}"; do
	runs "$old" "${since[$old]}" && fail "the rotated server $old still runs"
done
[ "$(count '^net_server rotated$' "$out")" -eq 2 ] || fail "not exactly two rotations"
[ ! -s "$err" ] || fail "standard error is not empty"
echo "1 passed, 0 failed"
