#!/usr/bin/env bash
# cmake --install --strip into a temporary prefix puts the daemon, its
# tools, their manual pages, the units, the journal's catalog and the
# examples in place; the installed
# programs carry the resources the built ones do (stripping and any
# editing of the installed files notwithstanding), and the installed daemon
# does its job: against the stand-in in a boot volume, a restart forced
# with the installed send-message.
. "$(dirname "$0")/../e2e/lib.sh" "$1"
prefix="$volume/prefix"
cmake --install "$build" --prefix "$prefix" --strip >"$volume/install.log" 2>&1 \
	|| fail "the install failed: $(cat "$volume/install.log")"

for file in bin/Varnock bin/send-message bin/listres bin/varnock-plot \
		bin/varnock-check bin/varnock-status share/man/man8/Varnock.8 \
		share/man/man5/app_signatures.5 \
		share/man/man1/send-message.1 share/man/man1/listres.1 \
		share/man/man1/varnock-check.1 share/man/man1/varnock-status.1 \
		lib/systemd/system/varnock.service \
		lib/systemd/system/varnock@.service lib/systemd/catalog/varnock.catalog \
		share/doc/varnock/examples/etc/varnock/app_signatures \
		share/doc/varnock/examples/etc/varnock/Netscript \
		share/doc/varnock/examples/prometheus/varnock.rules.yml \
		share/doc/varnock/copyright; do
	[ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in Varnock send-message listres varnock-plot varnock-check varnock-status; do
	[ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
readelf -S "$prefix/bin/Varnock" | grep -q '\.symtab' && fail "bin/Varnock was not stripped"

# listing FILE: what listres says of the file's resources, without its name.
listing() {
	"$prefix"/bin/listres "$1" | sed "1s|^$1: ||"
}
for program in Varnock send-message listres; do
	[ "$(listing "$prefix/bin/$program")" = "$(listing "$build/$program")" ] \
		|| fail "bin/$program does not carry the built one's resources: $(listing "$prefix/bin/$program")"
done
[ "$(listing "$prefix/bin/Varnock" | head -1)" = "4 resources" ] || fail "bin/Varnock has no resources"

varnock="$prefix/bin/Varnock"
echo "--grow 0" > "$volume"/beos/etc/net_server_args
old=$(start_net_server --grow 0)
start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"
"$prefix"/bin/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 at_least 2 '^Team: ' "$out" || fail "no report after the restart"
new=$(port_team application/x-vnd.Be-NETS) || fail "no new net_server"
[ "$(line 1 "$out")" = "Team: $old" ] || fail "line 1"
[ "$(line 5 "$out")" = "net_server rotated" ] || fail "no rotation"
[ "$(line 6 "$out")" = "Team: $new" ] || fail "the new net_server is not sampled next"
[ "$(count 'Varnock: net_server rotated$' "$log")" -eq 1 ] || fail "the rotation is not logged"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""
[ ! -s "$err" ] || fail "standard error is not empty"
echo "1 passed, 0 failed"
