#!/usr/bin/env bash
# Set-up mistakes that leave the daemon watching nothing are said on
# standard error, once each, while it goes on: a pattern that took in an
# option, a table whose lines name no signature the daemon asks for, and a
# table missing where instances have theirs.
. "$(dirname "$0")/lib.sh" "$1"

table="$volume"/beos/etc/app_signatures
server="$volume"/beos/system/servers/net_server
echo "--grow 0" >"$volume"/beos/etc/net_server_args

# said_once LINE: the line is on standard error, and once only, after a
# restart and a SIGHUP have had the daemon look up the server and read the
# table again.
said_once() {
	wait_for 10 grep -qxF -- "$1" "$err" || fail "not said: $1"
	"$build"/send-message "$signature" dbg1 || fail "send-message failed"
	wait_for 20 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
	kill -HUP "$daemon"
	wait_for 10 at_least 1 '^platform: SIGHUP: ' "$err" || fail "SIGHUP not taken"
	[ "$(grep -cxF -- "$1" "$err")" -eq 1 ] || fail "said more than once: $1"
	stop_daemon
}

stop_daemon() {
	kill -TERM "$daemon"
	wait "$daemon" || fail "Varnock ended with status $?"
	daemon=""
	pkill -9 -f "^$server" || true
	wait_for 5 no_server || fail "net_server still runs"
}

no_server() {
	! pgrep -f "^$server" >/dev/null
}

# The pattern ran to the end of the line and took in memory=tree.
echo "application/x-vnd.Be-NETS $server match=--grow memory=tree" >"$table"
start_net_server --grow 0 >/dev/null
start_daemon 1000
said_once "$table:1: the pattern holds memory=, which is taken as part of it: options go before match=, whose pattern runs to the end of the line (write [m]emory= if the pattern means the text)"

# A signature mistyped: the daemon asks for application/x-vnd.Be-NETS, and
# finds none.
printf '%s\n' "application/x-vnd.Be-NET $server" \
	"application/x-vnd.other /bin/true" >"$table"
start_daemon 1000
said="platform: no line of the signature table $table names application/x-vnd.Be-NETS; its lines name application/x-vnd.Be-NET (line 1), application/x-vnd.other (line 2), and this application asks for application/x-vnd.Be-NETS"
wait_for 10 grep -qxF -- "$said" "$err" || fail "the signature mistyped is not said"
kill -HUP "$daemon"
wait_for 10 at_least 1 '^platform: SIGHUP: ' "$err" || fail "SIGHUP not taken"
[ "$(grep -cxF -- "$said" "$err")" -eq 1 ] || fail "the signature mistyped said more than once"
stop_daemon

# No table of its own, but instances have theirs.
rm "$table"
mkdir -p "$volume"/beos/etc/web "$volume"/beos/etc/cache "$volume"/beos/etc/empty
echo "application/x-vnd.Be-NETS $server" >"$volume"/beos/etc/web/app_signatures
echo "application/x-vnd.Be-NETS $server" >"$volume"/beos/etc/cache/app_signatures
start_daemon 1000
said="platform: the signature table $table does not exist, but the instances cache, web have tables of their own: start one with VARNOCK_INSTANCE=NAME (systemctl start varnock@NAME)"
wait_for 10 grep -qxF -- "$said" "$err" || fail "the instances are not said"
kill -HUP "$daemon"
wait_for 10 at_least 1 '^platform: SIGHUP: ' "$err" || fail "SIGHUP not taken"
[ "$(grep -cxF -- "$said" "$err")" -eq 1 ] || fail "the instances said more than once"
stop_daemon
# An instance started as it says hears nothing of it.
ports="$volume"/var/run/web
VARNOCK_INSTANCE=web start_daemon 1000
kill -HUP "$daemon"
wait_for 10 at_least 1 '^platform: SIGHUP: ' "$err" || fail "SIGHUP not taken"
[ "$(count 'instances' "$err")" -eq 0 ] || fail "an instance is told of instances"
stop_daemon
echo "1 passed, 0 failed"
