#!/usr/bin/env bash
# Root starts a program of the signature table with a 2 MB command line
# under a pattern that the C library takes time about the square of the
# line's length to match against it: the daemon matches the first 4096
# bytes only, so it names no second net_server, goes on to the next launch
# and goes on sampling net_server every 5 seconds.
. "$(dirname "$0")/lib.sh" "$1"

[ "$(id -u)" -eq 0 ] || { echo "needs root, whose program the long command line is; skipped"; exit 77; }
# The arguments may take a quarter of the stack limit.
(ulimit -s 65536) 2>/dev/null || { echo "cannot raise the stack limit to 64 MB here; skipped"; exit 77; }

shell="$volume"/beos/bin/table_shell
cp "$(command -v sh)" "$shell"
echo "application/x-vnd.Be-NETS $shell match=(a|aa)*x" > "$volume"/beos/etc/app_signatures
mkfifo "$volume"/hold

shells=()
stop_shells() {
	local pid
	for pid in "${shells[@]}"; do
		kill -9 "$pid" 2>/dev/null || true
	done
}
trap 'stop_shells; cleanup' EXIT

# start_shell ARGS...: the table's shell, named "table_shell" so that no
# 'x' of the volume's path is in its command line, holding these
# arguments while it waits to read the fifo (opened for reading and
# writing, so that opening it does not wait); its pid goes in $started.
start_shell() {
	(ulimit -s 65536 && exec -a table_shell "$shell" -c 'read -r line' "$@") \
		<>"$volume"/hold >/dev/null 2>&1 &
	started=$!
	shells+=("$started")
}

# cmdline_at_least PID BYTES: the process's command line is set up, this long.
cmdline_at_least() {
	[ "$(wc -c </proc/"$1"/cmdline)" -ge "$2" ] 2>/dev/null
}

net=$(start_net_server --grow 0)
start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"

# 17 arguments of 128 KB, the most one may hold, all a's.
run=$(head -c 131071 /dev/zero | tr '\0' a)
arguments=()
for _ in $(seq 17); do
	arguments+=("$run")
done
start_shell "${arguments[@]}"
long=$started
wait_for 10 cmdline_at_least "$long" $((2 << 20)) \
	|| fail "the shell with a 2 MB command line did not start"

# Looked at after the long one: a second net_server, warned about.
start_shell ax
wait_for 10 cmdline_at_least "$started" 1 || fail "the second shell did not start"
wait_for 30 at_least 1 'second instance of net_server' "$err" \
	|| fail "the launch after the long command line was not seen"

reports=$(count '^Team: ' "$out")
wait_for 30 at_least $((reports + 3)) '^Team: ' "$out" || fail "the reports stopped"
[ "$(grep '^Team: ' "$out" | sort -u)" = "Team: $net" ] || fail "a report is not of net_server $net"
[ "$(count 'second instance of net_server' "$err")" -eq 1 ] \
	|| fail "the shell with the long command line ($long) was named net_server"
kill -0 "$long" || fail "the shell with the long command line ended"
echo "1 passed, 0 failed"
