#!/usr/bin/env bash
# The launch claim's name in the shared port folder, fought over by another
# user: while two of nobody's processes keep taking it, root's daemon starts
# and holds the claim (its own file at the name, locked by it), a second
# launch says that one runs, and of twenty launched at once one runs and the
# others name it. Where another user's file sits at a user's claim, that
# user's daemon cannot start: status 73 and one line.
. "$(dirname "$0")/lib.sh" "$1"

need_nobody
install_forge
# A copy of the daemon where nobody can reach it too.
cp "$build"/Varnock "$volume"/beos/bin/

run="$volume"/var/run
mkdir -p "$run"
chmod 1777 "$run"
netserver=$(start_net_server --grow 0)

# claim_name UID EXECUTABLE: the claim's name for that user and file.
claim_name() {
	echo ".launch-$1-$(stat -c '%d-%i' "$2")"
}

# holds_lock PID FILE: the process holds a record lock on the file.
holds_lock() {
	local inode
	inode=$(stat -c %i "$2") || return 1
	awk -v pid="$1" -v inode="$inode" '$2 == "POSIX" && $5 == pid \
		&& $6 ~ ":" inode "$" { found = 1 } END { exit !found }' /proc/locks
}

racers=()
stop_racers() {
	local pid
	for pid in "${racers[@]}"; do
		kill -9 "$pid" 2>/dev/null || true
		{ wait "$pid"; } 2>/dev/null || true
	done
	racers=()
}
trap 'stop_racers; cleanup' EXIT

claim="$run/$(claim_name 0 "$build"/Varnock)"
start_racers() {
	local i
	for i in 1 2; do
		"${as_nobody[@]}" "$forge" squat "$run" "${claim##*/}" </dev/null \
			>"$volume/racer$i.out" 2>&1 &
		racers+=($!)
		wait_for 5 grep -q '^ready ' "$volume/racer$i.out" || fail "racer $i: $(cat "$volume/racer$i.out")"
	done
}
start_racers

start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"
[ "$(stat -c '%U %F' "$claim")" = "root regular empty file" ] \
	|| fail "the claim is $(stat -c '%U %F' "$claim" 2>&1)"
holds_lock "$daemon" "$claim" || fail "the daemon does not hold a lock on its claim"

status=0
"$build"/Varnock 1000 >"$volume/second.out" 2>"$volume/second.err" || status=$?
[ "$status" -eq 0 ] || fail "the second launch ended with status $status: $(cat "$volume/second.err")"
[ "$(cat "$volume/second.err"; echo x)" = "Varnock: already running as team $daemon"$'\n'x ] \
	|| fail "the second launch said: $(cat "$volume/second.err")"
[ ! -s "$volume/second.out" ] || fail "the second launch wrote a report"
for pid in "${racers[@]}"; do
	kill -0 "$pid" || fail "racer $pid has ended: $(cat "$volume"/racer*.out)"
done
stop_racers
holds_lock "$daemon" "$claim" || fail "the daemon no longer holds its claim"
[ "$(ls "$run" | grep -c oltrane)" -eq 1 ] || fail "more than one port"
[ ! -s "$err" ] || fail "the first wrote on standard error"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""

# Twenty at once, while the name is fought over again: one runs, and the
# others name it.
rm "$claim"
start_racers
launches=()
for i in $(seq 20); do
	"$build"/Varnock 1000 >"$volume/$i.out" 2>"$volume/$i.err" &
	launches+=($!)
done
# alive: prints the launches that have not ended.
alive() {
	local pid
	for pid in "${launches[@]}"; do
		kill -0 "$pid" 2>/dev/null && echo "$pid"
	done
	return 0
}
one_left() {
	[ "$(alive | wc -l)" -le 1 ] && port_team "$signature" >/dev/null
}
wait_for 20 one_left || fail "launches $(alive | tr '\n' ' ')run"
running=$(alive)
[ -n "$running" ] && [ "$(port_team "$signature")" = "$running" ] \
	|| fail "none of the twenty runs"
for i in $(seq 20); do
	pid=${launches[$((i - 1))]}
	if [ "$pid" = "$running" ]; then
		[ ! -s "$volume/$i.err" ] || fail "the one that runs said: $(cat "$volume/$i.err")"
		continue
	fi
	status=0
	wait "$pid" || status=$?
	[ "$status" -eq 0 ] || fail "launch $i ended with status $status: $(cat "$volume/$i.err")"
	[ "$(cat "$volume/$i.err")" = "Varnock: already running as team $running" ] \
		|| fail "launch $i said: $(cat "$volume/$i.err")"
done
stop_racers
holds_lock "$running" "$claim" || fail "the one that runs does not hold the claim"
kill -TERM "$running"
wait "$running" || fail "Varnock ended with status $?"
# What was taken aside is gone: nothing but the claim and the port of
# net_server is left.
[ "$(ls -A "$run" | grep -v -x -e "${claim##*/}" -e "$netserver-.*" | wc -l)" -eq 0 ] \
	|| fail "left in the port folder: $(ls -A "$run")"

# Nobody's claim taken by root, as each kind of file: nobody's daemon ends
# at once, says so, and leaves the folder as it was. The volume is shared
# with nobody as /tmp is.
chmod 1777 "$volume"
nobody_claim="$run/$(claim_name "$(id -u nobody)" "$volume"/beos/bin/Varnock)"
# what root puts there|how the daemon names it
cases=(
	"touch|file"
	"mkdir|folder"
	"mkfifo|fifo"
	"ln -s /etc/passwd|symbolic link"
)
for case in "${cases[@]}"; do
	read -r -a make <<<"${case%%|*}"
	kind=${case#*|}
	rm -rf "$nobody_claim"
	"${make[@]}" "$nobody_claim" || fail "cannot make a $kind at nobody's claim"
	before=$(ls -A "$run")
	status=0
	"${as_nobody[@]}" timeout 10 "$volume"/beos/bin/Varnock 1000 >"$out" 2>"$err" || status=$?
	[ "$status" -eq 73 ] || fail "$kind: status $status"
	[ "$(cat "$err"; echo x)" = "platform: the launch claim $nobody_claim is another user's $kind (uid 0); the application cannot start"$'\n'x ] \
		|| fail "$kind: standard error differs"
	[ ! -s "$out" ] || fail "$kind: standard output is not empty"
	[ "$(ls -A "$run")" = "$before" ] || fail "$kind: the folder holds $(ls -A "$run")"
	[ "$(stat -c %U "$nobody_claim")" = root ] || fail "$kind: the claim's name changed hands"
done
echo "1 passed, 0 failed"
