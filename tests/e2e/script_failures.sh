#!/usr/bin/env bash
# A restart whose Netscript fails is said on standard error and logged as an
# error, never reported as done, and the daemon goes on: with a Netscript
# that may not be run, with one that ends with status 1 and with one that
# is killed. Then a good one restarts as ever.
. "$(dirname "$0")/lib.sh" "$1"

netscript="$volume"/beos/system/boot/Netscript
cp "$netscript" "$volume"/good-netscript
echo "--grow 0" >"$volume"/beos/etc/net_server_args
start_net_server --grow 0 >/dev/null
start_daemon 1000

failed='^Varnock: net_server restart failed: /boot/beos/system/boot/Netscript'
said_where="platform: the script /boot/beos/system/boot/Netscript that did not end with status 0 is $netscript on this host"
# restart_fails TEXT: a forced restart fails and says so; the script
# started no server, so one is started for the next.
restart_fails() {
	"$build"/send-message "$signature" dbg1 || fail "send-message failed"
	wait_for 10 at_least 1 "$failed $1\$" "$err" \
		|| fail "no failed restart that says: $1"
	# The platform names the host's script just before.
	[ "$(grep -B1 "$failed $1\$" "$err" | head -n 1)" = "$said_where" ] \
		|| fail "the script's host path is not said before: $1"
	wait_for 5 at_least 1 "ERR Varnock\[$daemon\]: Varnock: net_server restart failed: /boot/beos/system/boot/Netscript $1\$" "$log" \
		|| fail "no error in the system log for: $1"
	start_net_server --grow 0 >/dev/null
}

chmod 644 "$netscript"
restart_fails "ended with status 126 (could not be run)"
printf '#!/bin/sh\nexit 1\n' >"$netscript"
chmod 755 "$netscript"
restart_fails "ended with status 1"
# Killed: said as such, not as the shell's status 137, and the shell
# says nothing of it on the daemon's standard error.
printf '#!/bin/sh\nkill -KILL $$\n' >"$netscript"
restart_fails "was killed by signal 9 (Killed)"
grep -x Killed "$err" && fail "the shell said the kill on the daemon's standard error"
[ "$(grep -cxF "$said_where" "$err")" -eq 3 ] || fail "the host's script not said once for each failure"
[ "$(count 'rotated' "$out")" -eq 0 ] || fail "a failed restart was reported as done"
[ "$(count 'rotated' "$log")" -eq 0 ] || fail "a failed restart was logged as done"

cp "$volume"/good-netscript "$netscript"
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 at_least 1 '^net_server rotated$' "$out" || fail "no rotation once the script is mended"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""
echo "1 passed, 0 failed"
