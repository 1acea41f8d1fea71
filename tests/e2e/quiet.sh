#!/usr/bin/env bash
# With a program in the signature table and nothing of it running, the
# daemon sleeps however busy the host is: the processes that start and
# end elsewhere, a copy of the program among them, wake none of its
# threads. Root only: other users scan /proc at a fixed interval.
. "$(dirname "$0")/lib.sh" "$1"

[ "$(id -u)" -eq 0 ] || { echo "needs root to watch programs with fanotify; skipped"; exit 77; }
program="$volume"/beos/bin/foreign_net_server
cp "$(command -v sleep)" "$program"
cp "$program" "$volume"/beos/bin/copy
echo "application/x-vnd.Be-NETS $program" > "$volume"/beos/etc/app_signatures
start_daemon

# Set up once the program's file is marked.
inode=$(printf '%x' "$(stat -c %i "$program")")
marked() {
	grep -qs "^fanotify ino:$inode " /proc/"$daemon"/fdinfo/*
}
if ! wait_for 5 marked; then
	grep -q fanotify "$err" && { echo "no fanotify here ($(cat "$err")); skipped"; exit 77; }
	fail "the program's file is not marked"
fi

# Each time a thread sleeps, it counts a voluntary context switch.
wakeups() {
	local total=0 status count
	for status in /proc/"$daemon"/task/*/status; do
		count=$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$status")
		total=$((total + count))
	done
	echo "$total"
}
before=$(wakeups)
for _ in $(seq 300); do
	/bin/true
	"$volume"/beos/bin/copy 0
done
after=$(wakeups)

# Woken by each process, it would count one or two per process.
[ $((after - before)) -lt 30 ] || fail "$((after - before)) wake-ups over 600 processes"
[ ! -s "$err" ] || fail "standard error is not empty"
echo "1 passed, 0 failed"
