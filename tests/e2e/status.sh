#!/usr/bin/env bash
# varnock-status against the metrics folder: no daemon, a daemon and an
# instance at work, a file cut short, another user's file, and a daemon
# killed that left its file behind. Each problem is one line and the exit
# status 1; the daemons go on sampling meanwhile.
. "$(dirname "$0")/lib.sh" "$1"
[ "$(id -u)" -eq 0 ] || { echo "needs root to give a file to nobody; skipped"; exit 77; }
status_of() {
	local status=0
	"$build"/varnock-status >"$volume/status" 2>"$volume/status.err" || status=$?
	[ ! -s "$volume/status.err" ] || fail "varnock-status said on standard error: $(cat "$volume/status.err")"
	echo "$status"
}
said() {
	grep -qxF -- "$1" "$volume/status" || fail "varnock-status did not say \"$1\": $(cat "$volume/status")"
}
metrics="$volume/var/metrics"

# No daemon: no folder, then an empty one.
[ "$(status_of)" -eq 1 ] || fail "no folder: not status 1"
said "problem: no daemon runs: the metrics folder $metrics is not there"
mkdir -m 755 "$metrics"
[ "$(status_of)" -eq 1 ] || fail "an empty folder: not status 1"
said "problem: no daemon runs: the metrics folder $metrics holds no daemon's file"

# A daemon with its server, and an instance without one.
server=$(start_net_server --grow 0)
start_daemon 1000
first=$daemon
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"
ram=$(grep '^RAM area size: ' "$out" | tail -1 | cut -d' ' -f4)
VARNOCK_INSTANCE=web "$varnock" 1000 >"$volume/web.out" 2>"$volume/web.err" &
web=$!
wait_for 10 test -s "$metrics/varnock@web.prom" || fail "no file of the instance"
[ "$(status_of)" -eq 1 ] || fail "an instance without a server: not status 1"
said "problem: Varnock@web: no server is watched"
grep -q "^Varnock: server pid $server: $volume/beos/system/servers/net_server --grow 0$" "$volume/status" \
	|| fail "the server is not shown: $(cat "$volume/status")"
grep -q "^Varnock: last sample [0-9.]* s ago: RAM $ram of the limit $((1000 << 20)) bytes ($((ram * 100 / (1000 << 20)))%)$" "$volume/status" \
	|| fail "the sample is not shown: $(cat "$volume/status")"
said "Varnock: restarts: 0 rotated (0 for the limit, 0 for the message), 0 failed"
kill -TERM "$web"
wait "$web" || fail "the instance ended with status $?"
[ ! -e "$metrics/varnock@web.prom" ] || fail "the instance's file outlives it"
[ "$(status_of)" -eq 0 ] || fail "one daemon at work: not status 0: $(cat "$volume/status")"

# A file cut short and another user's: each one line, the good one still
# described.
head -c 700 "$metrics/varnock.prom" > "$metrics/varnock@half.prom"
cp "$metrics/varnock.prom" "$metrics/varnock@foreign.prom"
chown nobody "$metrics/varnock@foreign.prom"
[ "$(status_of)" -eq 1 ] || fail "bad files: not status 1"
said "problem: $metrics/varnock@foreign.prom is not a plain file of root's or this user's alone, which the daemon would have written; it is not believed"
grep -q "^problem: $metrics/varnock@half.prom is cut short: it does not end with a whole line$" "$volume/status" \
	|| fail "the half file is not said: $(cat "$volume/status")"
[ "$(grep -c '^problem: ' "$volume/status")" -eq 2 ] || fail "more problems: $(cat "$volume/status")"
grep -q "^Varnock: daemon pid $first, started " "$volume/status" || fail "the good file is not described"
rm "$metrics/varnock@half.prom" "$metrics/varnock@foreign.prom"

# The daemon killed: its file is left, and said to be.
sampled=$(count '^Team: ' "$out")
wait_for 15 at_least $((sampled + 1)) '^Team: ' "$out" || fail "the daemon stopped sampling"
kill -9 "$daemon"
wait "$daemon" 2>/dev/null || true
daemon=""
[ "$(status_of)" -eq 1 ] || fail "a killed daemon: not status 1"
said "problem: Varnock: the daemon (pid $first) does not run; its file $metrics/varnock.prom was left behind when it ended"
echo "1 passed, 0 failed"
