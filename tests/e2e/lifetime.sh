#!/usr/bin/env bash
# The command line's ends: the usage text with status 2, and SIGTERM ending
# the daemon with status 0 and nothing left behind.
. "$(dirname "$0")/lib.sh" "$1"

usage=$'Varnock: A tiny daemon process to monitor net_server\'s memory usage.\n\tUSAGE: Varnock [max mb ram]\n'
for arguments in "--help" "--help 50" "-5"; do
	status=0
	# shellcheck disable=SC2086
	"$build"/Varnock $arguments >"$out" 2>"$err" || status=$?
	[ "$status" -eq 2 ] || fail "Varnock $arguments: status $status"
	[ "$(cat "$out"; echo x)" = "${usage}x" ] || fail "Varnock $arguments: usage text differs"
	[ ! -s "$err" ] || fail "Varnock $arguments: standard error is not empty"
done
[ -z "$(ls -A "$volume"/var/run 2>/dev/null)" ] || fail "the usage path registered"

netserver=$(start_net_server --grow 0)
start_daemon
kill -TERM "$daemon"
status=0
wait "$daemon" || status=$?
[ "$status" -eq 0 ] || fail "SIGTERM: status $status"
kill -0 "$daemon" 2>/dev/null && fail "Varnock still runs"
ls "$volume"/var/run | grep -q -- "-${signature//\//%2F}$" && fail "the daemon's port is left behind"
daemon=""
kill -0 "$netserver" || fail "net_server was stopped"
[ ! -s "$out" ] || fail "reports before the first sample"
echo "1 passed, 0 failed"
