#!/usr/bin/env bash
# One Varnock per executable file: a second launch says which team runs and
# exits 0, leaving the first alone (one launched in a pid namespace of its
# own says the first runs in another); of twenty launched at once one runs;
# once the running one ends, a new launch starts.
. "$(dirname "$0")/lib.sh" "$1"

netserver=$(start_net_server --grow 0)
# Where another user can, a folder squatted at the claim's name first: it
# is put aside, not taken for a claim, and does not let two run.
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
	mkdir -p "$volume"/var/run
	chmod 1777 "$volume"/var/run
	read -r device inode < <(stat -c '%d %i' "$build"/Varnock)
	setpriv --reuid=nobody --regid=nogroup --clear-groups \
		mkdir "$volume/var/run/.launch-0-$device-$inode" || fail "cannot squat the claim"
fi
start_daemon 1000
port=$(cd "$volume"/var/run && echo "$daemon"-*-application%2Fx-vnd.oltrane.Varnock)
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"

status=0
"$build"/Varnock 1000 >"$volume/second.out" 2>"$volume/second.err" || status=$?
[ "$status" -eq 0 ] || fail "the second launch ended with status $status"
[ "$(cat "$volume/second.err"; echo x)" = "Varnock: already running as team $daemon"$'\n'x ] \
	|| fail "the second launch said: $(cat "$volume/second.err")"
[ ! -s "$volume/second.out" ] || fail "the second launch wrote a report"
# From a pid namespace of its own, where the first has no pid.
if unshare --pid --fork true 2>/dev/null; then
	status=0
	unshare --pid --fork "$build"/Varnock 1000 >"$volume/second.out" 2>"$volume/second.err" || status=$?
	[ "$status" -eq 0 ] || fail "the launch in another pid namespace ended with status $status"
	[ "$(cat "$volume/second.err")" = "Varnock: already running in another pid namespace" ] \
		|| fail "the launch in another pid namespace said: $(cat "$volume/second.err")"
else
	echo "no pid namespaces here: the launch from another one is left out"
fi
reports=$(count '^Team: ' "$out")
wait_for 10 at_least $((reports + 1)) '^Team: ' "$out" || fail "the first stopped sampling"
kill -0 "$daemon" || fail "the first ended"
[ -e "$volume/var/run/$port" ] || fail "the first's port is gone"
[ "$(ls "$volume"/var/run | grep -c oltrane)" -eq 1 ] || fail "more than one port"
[ ! -s "$err" ] || fail "the first wrote on standard error"
[ "$(grep -v -x "Team: $netserver" <(grep '^Team: ' "$out") | wc -l)" -eq 0 ] \
	|| fail "the first no longer samples net_server"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""

# Twenty at once, once the first has ended.
launches=()
for i in $(seq 20); do
	"$build"/Varnock 1000 >"$volume/$i.out" 2>"$volume/$i.err" &
	launches+=($!)
done
running=""
refused=0
for i in $(seq 20); do
	pid=${launches[$((i - 1))]}
	if wait_for 10 bash -c "! kill -0 $pid 2>/dev/null"; then
		status=0
		wait "$pid" || status=$?
		[ "$status" -eq 0 ] || fail "launch $i ended with status $status: $(cat "$volume/$i.err")"
		refused=$((refused + 1))
	else
		[ -z "$running" ] || fail "launches $running and $pid both run"
		running=$pid
	fi
done
[ -n "$running" ] || fail "none of the twenty runs"
[ "$refused" -eq 19 ] || fail "$refused of the twenty were refused"
for i in $(seq 20); do
	[ "${launches[$((i - 1))]}" = "$running" ] && continue
	[ "$(cat "$volume/$i.err")" = "Varnock: already running as team $running" ] \
		|| fail "launch $i said: $(cat "$volume/$i.err")"
done
[ "$(port_team "$signature")" = "$running" ] || fail "the one that runs has no port"
kill -TERM "$running"
wait "$running" || fail "Varnock ended with status $?"

# And after that one's end, a launch starts as the first did.
start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "the new launch does not sample"
[ "$(line 1 "$out")" = "Team: $netserver" ] || fail "the new launch samples another team"
[ ! -s "$err" ] || fail "the new launch wrote on standard error"
echo "1 passed, 0 failed"
