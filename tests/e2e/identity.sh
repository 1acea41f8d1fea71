#!/usr/bin/env bash
# What the executable says of the daemon: without resources it runs as
# before, with the default flags (so a second one runs too); with another
# signature in its resources it says so once and registers under its own.
. "$(dirname "$0")/lib.sh" "$1"
definitions=$(cd "$(dirname "$0")/../../resources" && pwd)

netserver=$(start_net_server --grow 0)

# No resources: B_MULTIPLE_LAUNCH, nothing said.
cp "$build"/tests/resources/Varnock-unresourced "$volume"/beos/bin/Varnock
"$volume"/beos/bin/Varnock 1000 >"$out" 2>"$err" &
first=$!
wait_for 5 registered "$first" || fail "the unresourced daemon did not register"
"$volume"/beos/bin/Varnock 1000 >"$volume/second.out" 2>"$volume/second.err" &
second=$!
wait_for 5 registered "$second" || fail "a second unresourced daemon did not run: $(cat "$volume/second.err")"
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"
[ "$(line 1 "$out")" = "Team: $netserver" ] || fail "the unresourced daemon samples another team"
[ ! -s "$err" ] && [ ! -s "$volume/second.err" ] || fail "an unresourced daemon wrote on standard error"
kill -TERM "$first" "$second"
wait "$first" && wait "$second" || fail "an unresourced daemon ended with status $?"

# The stand-in's resources on the daemon: one warning, Varnock's port.
cp "$build"/tests/resources/Varnock-unresourced "$volume"/beos/bin/Varnock
"$build"/rescomp "$definitions"/net_server.rdef "$volume"/beos/bin/Varnock \
	|| fail "rescomp failed"
"$volume"/beos/bin/Varnock 1000 >"$out" 2>"$err" &
daemon=$!
wait_for 5 registered "$daemon" || fail "the mislabelled daemon did not register"
[ "$(port_team "$signature")" = "$daemon" ] || fail "not registered as $signature"
compgen -G "$volume/var/run/$daemon-*-application%2Fx-vnd.Be-NETS" >/dev/null \
	&& fail "registered as net_server"
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"
[ "$(cat "$err"; echo x)" = 'platform: the executable'\''s signature "application/x-vnd.Be-NETS" is not the application'\''s "'"$signature"'"; "'"$signature"'" is registered'$'\n'x ] \
	|| fail "the warning differs"
echo "1 passed, 0 failed"
