#!/usr/bin/env bash
# A daemon run as nobody may not read which program root's processes run.
# Root runs the table's program (a copy of sleep named svc-PID) and another
# copy under another name: the daemon says once of the first process of
# the table program's name that it may be one, even when the table is read
# again and every process looked at, counts the others under that name
# (said a minute later), and says nothing of other names; it runs on and
# samples nothing of them. Root's net_server, with its port, is still
# sampled, its memory said unreadable once. The program's name holds this
# run's pid, so that no other run's processes of root have it.
. "$(dirname "$0")/lib.sh" "$1"
need_nobody

name=svc-$$
svc="$volume"/beos/bin/$name
other="$volume"/beos/bin/other
cp "$(command -v sleep)" "$svc"
cp "$(command -v sleep)" "$other"
cp "$varnock" "$volume"/beos/bin/Varnock
# The volume and its port folder, root's, shared with nobody as /tmp is;
# the metrics folder nobody's, so that it writes its metrics there.
chmod 1777 "$volume"
mkdir -m 1777 "$volume"/var/run
install -d -o nobody -m 755 "$volume"/var/metrics
status=0
"${as_nobody[@]}" "$volume"/beos/bin/Varnock --no-such-option >/dev/null 2>&1 \
	|| status=$?
[ "$status" -ne 126 ] && [ "$status" -ne 127 ] \
	|| { echo "nobody cannot run the daemon from here; skipped"; exit 77; }
table="$volume"/beos/etc/app_signatures
echo "application/x-vnd.Be-NETS $svc" > "$table"

"$svc" 600 </dev/null >/dev/null 2>&1 &
first=$!
"$other" 600 </dev/null >/dev/null 2>&1 &
"${as_nobody[@]}" "$volume"/beos/bin/Varnock 1000 >"$out" 2>"$err" &
daemon=$!
wait_for 5 port_team "$signature" >/dev/null || fail "Varnock did not register"

# said PID: the line said of root's process PID.
said() {
	echo "platform: pid $1 ($name) runs as root, and this process, as user nobody, may not read which program it runs; not watched: run this process as root to have root's table programs watched"
}
wait_for 10 grep -qxF -- "$(said "$first")" "$err" || fail "root's svc is not said"

# Read again, with a line that is said as it is read: every process is
# looked at again once it is.
{ cat "$table"; echo "application/x-vnd.test-none $svc user=no-such-user"; } > "$table.new"
mv "$table.new" "$table"
wait_for 10 grep -q ':2: there is no user no-such-user; line skipped$' "$err" \
	|| fail "the table is not read again"
# A second one, found by a later scan than that look, is counted.
"$svc" 600 </dev/null >/dev/null 2>&1 &
second=$!

netserver=$(start_net_server --grow 0)
wait_for 10 at_least 1 "^Team: $netserver$" "$out" || fail "the net_server of root is not sampled"
memory="platform: the memory of team $netserver cannot be read "
wait_for 10 at_least 1 "^$memory" "$err" || fail "net_server's memory is not said unreadable"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""

[ "$(sed -n 's/^Team: //p' "$out" | sort -u)" = "$netserver" ] \
	|| fail "another team than $netserver is sampled"
[ "$(grep -cxF -- "$(said "$first")" "$err")" -eq 1 ] \
	|| fail "root's svc $first is not said exactly once"
[ "$(grep -cxF -- "$(said "$second")" "$err")" -eq 0 ] \
	|| fail "root's second svc $second is said, not counted"
for pid in "$first" "$second"; do
	runs "$pid" || fail "root's svc $pid was stopped"
done
[ "$(count "^$memory" "$err")" -eq 1 ] || fail "net_server's memory is said more than once"
[ "$(wc -l < "$err")" -eq 3 ] || fail "standard error holds more"
echo "1 passed, 0 failed"
