#!/usr/bin/env bash
# A Netscript that starts the server without putting it in the background
# returns only when the server ends. The daemon waits 60 s for it, says so,
# follows the server it started and reports again; the script is reaped
# when the server ends at the next restart. A quit request that comes while
# the daemon waits is obeyed once the wait ends.
. "$(dirname "$0")/lib.sh" "$1"

netscript="$volume"/beos/system/boot/Netscript
cat >"$netscript" <<SCRIPT
#!/bin/sh
echo \$\$ >>"$volume"/scripts
"$volume"/beos/system/servers/net_server --grow 0 </dev/null >/dev/null 2>&1
SCRIPT
first=$(start_net_server --grow 0)
start_daemon 1000
wait_for 10 at_least 1 "^Team: $first$" "$out" || fail "net_server is not sampled"

hang="^Varnock: net_server restart failed: /boot/beos/system/boot/Netscript did not return within 60 s; does it start the server in the background?\$"
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 5 at_least 1 . "$volume"/scripts || fail "the script did not start"
script=$(line 1 "$volume"/scripts)
started=$(cut -d' ' -f22 /proc/"$script"/stat)
wait_for 70 at_least 1 "$hang" "$err" || fail "the wait for the script was not bounded"
[ "$(count rotated "$out")" -eq 0 ] || fail "a hanging script was reported as a restart"
wait_for 5 port_team application/x-vnd.Be-NETS >/dev/null || fail "the script started no server"
second=$(port_team application/x-vnd.Be-NETS)
wait_for 10 at_least 1 "^Team: $second$" "$out" || fail "the server the script started is not sampled"

# The next restart ends that server, and so its script, which is reaped:
# its pid is gone, or another process's.
reaped() {
	[ "$(cut -d' ' -f22 /proc/"$script"/stat 2>/dev/null)" != "$started" ]
}
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 reaped || fail "the first script was not reaped once it ended"
wait_for 5 at_least 2 . "$volume"/scripts || fail "the second script did not start"
kill -TERM "$daemon"
wait_for 70 at_least 2 "$hang" "$err" || fail "the second wait was not bounded"
status=0
wait "$daemon" || status=$?
daemon=""
[ "$status" -eq 0 ] || fail "Varnock ended with status $status after the quit request"
echo "1 passed, 0 failed"
