#!/usr/bin/env bash
# The daemon says at start, on standard error, each line of the signature
# table whose executable does not exist, once; again only when the table
# changes, and meanwhile it watches net_server as ever.
. "$(dirname "$0")/lib.sh" "$1"

table="$volume"/beos/etc/app_signatures
cat >"$table" <<TABLE
application/x-vnd.Be-NETS $volume/beos/system/servers/net_server
application/x-vnd.gone /usr/bin/python9
application/x-vnd.dangling $volume/beos/bin/dangling match=x
TABLE
ln -s "$volume"/beos/bin/nothing "$volume"/beos/bin/dangling
said="^platform: the signature table $table line 2 names /usr/bin/python9, which does not exist$"
said_link="^platform: the signature table $table line 3 names $volume/beos/bin/dangling, which does not exist$"

echo "--grow 0" >"$volume"/beos/etc/net_server_args
team=$(start_net_server --grow 0)
start_daemon 1000
wait_for 10 at_least 1 "$said" "$err" || fail "the missing executable is not said"
wait_for 10 at_least 1 "^Team: $team$" "$out" || fail "net_server is not sampled"
[ "$(count "$said" "$err")" -eq 1 ] || fail "the missing executable is said more than once"
[ "$(count "$said_link" "$err")" -eq 1 ] || fail "the link to nothing is not said once"
[ "$(wc -l <"$err")" -eq 2 ] || fail "standard error holds more than the two lines"

# The table changes: its lines are said again, one further down.
{ echo "# edited"; cat "$table"; } >"$table".new
mv "$table".new "$table"
wait_for 10 at_least 1 "${said/line 2/line 3}" "$err" || fail "the edited table's missing executable is not said"
wait_for 10 at_least 1 "${said_link/line 3/line 4}" "$err" || fail "the edited table's link to nothing is not said"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""
[ "$(wc -l <"$err")" -eq 4 ] || fail "standard error holds more than the four lines"
echo "1 passed, 0 failed"
