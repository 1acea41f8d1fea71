#!/usr/bin/env bash
# A net_server not built on the platform that runs as a user of its own
# (nobody), puts itself in the background and writes its pid file in a
# folder of that user's, as services do; Netscript starts it through
# setpriv. With user=nobody on its line the daemon samples the process the
# file names and follows each new one across two rotations. Without it,
# the daemon says once that the server runs as a user the line does not
# name, even when the table is read again and every process looked at,
# and leaves it alone: no report, no rotation.
. "$(dirname "$0")/lib.sh" "$1"
need_nobody

server="$volume"/beos/bin/server
run="$volume"/run/server
pidfile="$run"/server.pid
cp "$build"/daemon-server "$server"
mkdir -p "$run"
chown nobody:nogroup "$run"
status=0
"${as_nobody[@]}" "$server" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || { echo "nobody cannot run $server here; skipped"; exit 77; }
cat > "$volume"/beos/system/boot/Netscript <<SCRIPT
#!/bin/sh
${as_nobody[*]} $server $pidfile </dev/null >/dev/null 2>&1 &
exit 0
SCRIPT
table="$volume"/beos/etc/app_signatures

# new_server OLD: the server that the pid file names once it names another
# than OLD and that one runs as nobody.
new_server() {
	local pid
	pid=$(cat "$pidfile" 2>/dev/null) || return 1
	[ -n "$pid" ] && [ "$pid" != "$1" ] && runs "$pid" || return 1
	[ "$(stat -c %U "/proc/$pid")" = nobody ] || return 1
	echo "$pid"
}

echo "application/x-vnd.Be-NETS $server pidfile=$pidfile user=nobody" > "$table"
"$volume"/beos/system/boot/Netscript
servers=($(wait_for 5 new_server none)) || fail "no server wrote its pid file"
# When each server started, which tells it from a later process given its pid.
declare -A since
since[${servers[0]}]=$(start_time "${servers[0]}") || fail "server ${servers[0]} ended"
start_daemon 1000
wait_for 10 at_least 1 "^Team: ${servers[0]}$" "$out" \
	|| fail "the server of user nobody is not sampled"
for round in 1 2; do
	"$build"/send-message "$signature" dbg1 || fail "send-message failed"
	wait_for 10 at_least "$round" '^net_server rotated$' "$out" || fail "no rotation $round"
	servers+=($(wait_for 10 new_server "${servers[-1]}")) || fail "no server after rotation $round"
	since[${servers[-1]}]=$(start_time "${servers[-1]}") || fail "server ${servers[-1]} ended"
	wait_for 10 at_least 1 "^Team: ${servers[-1]}$" "$out" \
		|| fail "the server $round rotations on is not sampled"
done
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""
for old in "${servers[0]}" "${servers[1]}"; do
	runs "$old" "${since[$old]}" && fail "the rotated server $old still runs"
done
[ ! -s "$err" ] || fail "standard error is not empty"

# The same server, on a line that names no user.
server_pid=${servers[-1]}
echo "application/x-vnd.Be-NETS $server pidfile=$pidfile" > "$table"
start_daemon 1000
said="platform: pid $server_pid ($server) runs as user nobody, which the table line does not name; not watched"
wait_for 10 grep -qxF -- "$said" "$err" || fail "the server of another user is not said"
# Read again, with a line that is said as it is read: every process is
# looked at again once it is.
{ cat "$table"; echo "application/x-vnd.test-none $server user=no-such-user"; } > "$table.new"
mv "$table.new" "$table"
wait_for 10 grep -q ':2: there is no user no-such-user; line skipped$' "$err" \
	|| fail "the table is not read again"
# A net_server of root's, announced after that look, is the one sampled.
netserver=$(start_net_server --grow 0)
wait_for 10 at_least 1 "^Team: $netserver$" "$out" || fail "the net_server of root is not sampled"
[ "$(sed -n 's/^Team: //p' "$out" | sort -u)" = "$netserver" ] \
	|| fail "another team than $netserver is sampled"
[ "$(count '^net_server rotated$' "$out")" -eq 0 ] || fail "a rotation"
[ "$(grep -cxF -- "$said" "$err")" -eq 1 ] || fail "the server is not said exactly once"
[ "$(wc -l < "$err")" -eq 2 ] || fail "standard error holds more"
runs "$server_pid" "${since[$server_pid]}" || fail "the server of another user was stopped"
echo "1 passed, 0 failed"
