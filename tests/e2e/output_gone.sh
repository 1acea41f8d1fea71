#!/usr/bin/env bash
# When the reader of the daemon's standard output goes away, the daemon
# says so once on standard error and goes on watching and rotating.
. "$(dirname "$0")/lib.sh" "$1"

echo "--grow 0" > "$volume"/beos/etc/net_server_args
start_net_server --grow 0 >/dev/null
mkfifo "$volume/pipe"
# The reader takes the first line of the first report, then goes.
head -n 1 <"$volume/pipe" >"$out" &
reader=$!
"$build"/Varnock 1000 >"$volume/pipe" 2>"$err" &
daemon=$!
wait "$reader"
[[ "$(cat "$out")" =~ ^Team:\ [0-9]+$ ]] || fail "the reader got $(cat "$out")"

readonly gone="platform: standard output is gone (its reader closed it); what is written there is lost"
wait_for 5 grep -qx "$gone" "$err" || fail "the loss of standard output is not said"
# The rotation writes to standard output, then logs: alive after it, the
# daemon has written into the broken pipe and gone on.
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 at_least 1 "Varnock: net_server rotated$" "$log" \
	|| fail "the rotation is not in the system log"
kill -0 "$daemon" || fail "the daemon ended"
[ "$(cat "$err"; echo x)" = "$gone"$'\n'x ] || fail "standard error holds more than the one line"

# Started with standard output closed, its reports go to /dev/null, not
# into a descriptor of the platform's that took the number.
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
"$build"/Varnock 1000 >&- 2>"$err" &
daemon=$!
wait_for 5 registered "$daemon" || fail "Varnock did not register"
[ "$(readlink "/proc/$daemon/fd/1")" = /dev/null ] \
	|| fail "standard output is $(readlink "/proc/$daemon/fd/1")"
echo "1 passed, 0 failed"
