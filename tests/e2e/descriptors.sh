#!/usr/bin/env bash
# With few descriptors the daemon takes its hard limit; when more
# applications start than it can follow it says so once, and it goes on
# sampling the net_server it tracks and rotating it.
. "$(dirname "$0")/lib.sh" "$1"

readonly shortage="platform: out of file descriptors; applications that start meanwhile are followed once descriptors are free again"

netserver=$(start_net_server --grow 0)
echo "--grow 0" > "$volume"/beos/etc/net_server_args
# start_daemon, under a soft limit of 100 descriptors and a hard one of 160;
# prlimit runs the daemon in its own place, so $daemon is the daemon.
prlimit --nofile=100:160 -- "$build"/Varnock 1000 >"$out" 2>"$err" &
daemon=$!
wait_for 5 registered "$daemon" || fail "Varnock did not register"
[ "$(readlink "/proc/$daemon/exe")" = "$build/Varnock" ] || fail "$daemon is not the daemon"
[[ "$(grep '^Max open files' "/proc/$daemon/limits")" =~ ^Max\ open\ files\ +160\ +160\ +files ]] \
	|| fail "limits: $(grep '^Max open files' "/proc/$daemon/limits")"

# More applications than descriptors are left, each of a signature of its
# own: of one signature, copies beyond two are not followed.
for i in $(seq 150); do
	cp "$(command -v sleep)" "$volume"/beos/bin/filler-$i
	echo "application/x-vnd.test-filler-$i $volume/beos/bin/filler-$i"
done > "$volume"/beos/etc/app_signatures.new
# Put in place whole, so that the daemon never reads it half written.
chmod 0644 "$volume"/beos/etc/app_signatures.new
mv "$volume"/beos/etc/app_signatures.new "$volume"/beos/etc/app_signatures
fillers=()
for i in $(seq 150); do
	"$volume"/beos/bin/filler-$i 600 &
	fillers+=($!)
done
wait_for 20 at_least 1 "^$shortage$" "$err" || fail "no word of the shortage"

# A report begun after the shortage still reads the tracked net_server.
reports=$(count '^Team: ' "$out")
wait_for 10 at_least $((reports + 1)) '^RAM area size: ' "$out" || fail "no report after the shortage"
first=$((4 * reports + 1))
[ "$(line "$first" "$out")" = "Team: $netserver" ] || fail "line $first"
[[ "$(line $((first + 1)) "$out")" =~ ^Image\ count:\ [1-9][0-9]*$ ]] || fail "line $((first + 1))"
[[ "$(line $((first + 2)) "$out")" =~ ^Area\ count:\ [1-9][0-9]*$ ]] || fail "line $((first + 2))"
[[ "$(line $((first + 3)) "$out")" =~ ^RAM\ area\ size:\ [1-9][0-9]*$ ]] || fail "line $((first + 3))"
kill -0 "$daemon" || fail "Varnock ended"
[ "$(cat "$err"; echo x)" = "$shortage"$'\n'x ] || fail "standard error is not the one word of the shortage"

# A second net_server that starts while descriptors are short is not seen
# yet; once they are free again it is, and warned about.
second=$(start_net_server --grow 0)
kill "${fillers[@]}"
for filler in "${fillers[@]}"; do
	wait "$filler" 2>/dev/null || true
done
wait_for 10 grep -q "second instance of net_server launched" "$err" \
	|| fail "the net_server that started in the shortage is not seen"
kill "$second"
wait "$second" 2>/dev/null || true

# Descriptors free again: a rotation, and the new net_server followed.
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
wait_for 5 port_team application/x-vnd.Be-NETS >/dev/null || fail "no new net_server"
new=$(port_team application/x-vnd.Be-NETS)
[ "$new" != "$netserver" ] || fail "not replaced"
rotated=$(rotated_at "$out")
wait_for 10 has_line $((rotated + 4)) "$out" || fail "no report after the rotation"
[ "$(line $((rotated + 1)) "$out")" = "Team: $new" ] || fail "the new net_server is not sampled next"
[[ "$(line $((rotated + 4)) "$out")" =~ ^RAM\ area\ size:\ [1-9][0-9]*$ ]] || fail "line $((rotated + 4))"
# Fillers still alive as others end may be followed and run descriptors
# out once more; nothing else is said but the second net_server's warning.
warning=$'Varnock: warning - second instance of net_server launched.\nThis instance won\'t be tracked, because it probably can\'t acquire\nthe network device anyway.'
grep -v -x "$shortage" "$err" | grep -v -x -F "$warning" && fail "standard error holds more than the shortage and the warning"
echo "1 passed, 0 failed"
