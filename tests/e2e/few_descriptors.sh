#!/usr/bin/env bash
# Under a hard limit of 40 descriptors, with more applications starting
# than it can follow, the daemon keeps descriptors back for its own work:
# the signature table, changed meanwhile, is read again, not ignored; the
# system log is written; a forced rotation restarts the net_server and the
# daemon goes on.
. "$(dirname "$0")/lib.sh" "$1"

readonly shortage="platform: out of file descriptors; applications that start meanwhile are followed once descriptors are free again"

netserver=$(start_net_server --grow 0)
echo "--grow 0" > "$volume"/beos/etc/net_server_args
# Fillers each of a signature of its own: of one signature, copies beyond
# two are not followed, and take no descriptor.
fillers=()
for i in $(seq 60); do
	cp "$(command -v sleep)" "$volume"/beos/bin/filler-$i
	fillers+=("application/x-vnd.test-filler-$i $volume/beos/bin/filler-$i")
done
table() {
	# Put in place whole, so that the daemon never reads it half written.
	printf '%s\n' "$@" > "$volume"/beos/etc/app_signatures.new
	chmod 0644 "$volume"/beos/etc/app_signatures.new
	mv "$volume"/beos/etc/app_signatures.new "$volume"/beos/etc/app_signatures
}
table "${fillers[@]}"
# prlimit runs the daemon in its own place, so $daemon is the daemon.
prlimit --nofile=40:40 -- "$varnock" 1000 >"$out" 2>"$err" &
daemon=$!
wait_for 5 registered "$daemon" || fail "Varnock did not register"

# Out of the shell's jobs: the cleanup ends them with all in the volume.
for i in $(seq 60); do
	("$volume"/beos/bin/filler-$i 600 &)
done
wait_for 20 at_least 1 "^$shortage$" "$err" || fail "no word of the shortage"

# A second program in the table, while descriptors are short: the table is
# read again, and a copy of that program that starts is followed as soon
# as there are descriptors for it.
cp "$(command -v sleep)" "$volume"/beos/bin/other
table "${fillers[@]}" "application/x-vnd.test-other $volume/beos/bin/other"
reports=$(count '^Team: ' "$out")
wait_for 15 at_least $((reports + 1)) '^RAM area size: ' "$out" || fail "no report after the table changed"

"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 20 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
wait_for 5 grep -q 'Varnock: net_server rotated' "$log" || fail "the rotation is not in the system log"
wait_for 5 port_team application/x-vnd.Be-NETS >/dev/null || fail "no new net_server"
new=$(port_team application/x-vnd.Be-NETS)
[ "$new" != "$netserver" ] || fail "not replaced"
rotated=$(rotated_at "$out")
wait_for 10 has_line $((rotated + 4)) "$out" || fail "no report after the rotation"
[ "$(line $((rotated + 1)) "$out")" = "Team: $new" ] || fail "the new net_server is not sampled next"
kill -0 "$daemon" || fail "Varnock ended"
grep -v -x "$shortage" "$err" && fail "standard error holds more than the shortage"
echo "1 passed, 0 failed"
