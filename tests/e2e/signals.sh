#!/usr/bin/env bash
# Signals a daemon meets: a hang-up reads the signature table again and is
# said once; the other signals that would end a process are ignored; the
# daemon runs on through all of them and goes on sampling. SIGQUIT is a
# quit request, as SIGTERM and SIGINT are: the daemon ends with status 0.
# A Netscript run after them starts with every signal at its default.
. "$(dirname "$0")/lib.sh" "$1"

echo "--grow 0" >"$volume"/beos/etc/net_server_args
netscript="$volume"/beos/system/boot/Netscript
mv "$netscript" "$volume"/beos/system/boot/start-server
cat >"$netscript" <<SCRIPT
#!/bin/sh
awk '/^SigIgn:/ { print \$2 }' /proc/\$\$/status >"$volume"/ignored
exec "$volume"/beos/system/boot/start-server
SCRIPT
chmod 755 "$netscript"
old=$(start_net_server --grow 0)
start_daemon 1000
wait_for 10 at_least 1 "^Team: $old$" "$out" || fail "net_server is not sampled"

for name in HUP USR1 USR2 ALRM VTALRM PROF IO PWR RTMIN RTMIN+5 RTMAX HUP; do
	kill -s "$name" "$daemon" || fail "cannot send SIG$name"
done
said="^platform: SIGHUP: the signature table is read again (it is followed as it changes anyway); the application goes on$"
wait_for 5 at_least 1 "$said" "$err" || fail "the hang-up was not said"
runs "$daemon" || fail "a signal ended the daemon"

# Still at work: a forced restart goes through, and its Netscript ignores
# none of the signals the daemon ignores.
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 at_least 1 '^net_server rotated$' "$out" || fail "no rotation after the signals"
wait_for 5 port_team application/x-vnd.Be-NETS >/dev/null || fail "no new net_server"
new=$(port_team application/x-vnd.Be-NETS)
# SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR and
# the real-time ones (34 to 64) as the SigIgn mask counts them, from bit 0.
daemons=$(( (1 << 0) | (1 << 9) | (1 << 11) | (1 << 13) | (1 << 25) | (1 << 26)
	| (1 << 28) | (1 << 29) | (~0 << 33) ))
[ $((16#$(cat "$volume"/ignored) & daemons)) -eq 0 ] \
	|| fail "the Netscript inherited ignored signals ($(cat "$volume"/ignored))"
reports=$(count "^Team: $new$" "$out")
wait_for 10 at_least $((reports + 1)) "^Team: $new$" "$out" || fail "sampling stopped"
[ "$(count "$said" "$err")" -eq 1 ] || fail "the hang-up was said more than once"

kill -QUIT "$daemon"
status=0
wait "$daemon" || status=$?
daemon=""
[ "$status" -eq 0 ] || fail "Varnock ended with status $status at SIGQUIT"
echo "1 passed, 0 failed"
