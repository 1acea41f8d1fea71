#!/usr/bin/env bash
# A breach leads to exactly one rotation: the report, "net_server rotated",
# the log entry, and the new net_server sampled next.
. "$(dirname "$0")/lib.sh" "$1"

echo "--start 1 --grow 0" > "$volume"/beos/etc/net_server_args
old=$(start_net_server --start 40 --grow 0)
since=$(start_time "$old") || fail "net_server $old ended"
start_daemon 30

wait_for 20 at_least 2 '^Team: ' "$out" || fail "no second report"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""

new=$(port_team application/x-vnd.Be-NETS) || fail "no new net_server runs"
[ "$new" != "$old" ] || fail "net_server was not replaced"
runs "$old" "$since" && fail "the old net_server still runs"

[ "$(line 1 "$out")" = "Team: $old" ] || fail "line 1"
[[ "$(line 2 "$out")" =~ ^Image\ count:\ [1-9][0-9]*$ ]] || fail "line 2"
[[ "$(line 3 "$out")" =~ ^Area\ count:\ [1-9][0-9]*$ ]] || fail "line 3"
[[ "$(line 4 "$out")" =~ ^RAM\ area\ size:\ ([0-9]+)$ ]] || fail "line 4"
[ "${BASH_REMATCH[1]}" -gt $((30 << 20)) ] || fail "total not above the limit"
[ "$(line 5 "$out")" = "net_server rotated" ] || fail "line 5"
[ "$(line 6 "$out")" = "Team: $new" ] || fail "line 6: the new team is not sampled"
[[ "$(line 9 "$out")" =~ ^RAM\ area\ size:\ ([0-9]+)$ ]] || fail "line 9"
[ "${BASH_REMATCH[1]}" -le $((30 << 20)) ] || fail "the new net_server is above the limit"
[ "$(count 'net_server rotated' "$out")" -eq 1 ] || fail "not exactly one rotation"
[ ! -s "$err" ] || fail "standard error is not empty"

[ "$(count "NOTICE Varnock\[[0-9]*\]: Varnock: net_server rotated$" "$log")" -eq 1 ] \
	|| fail "not exactly one rotation in the system log"
[ "$(wc -l < "$log")" -eq 1 ] || fail "unexpected system log entries"
echo "1 passed, 0 failed"
