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

# Twenty at once, once the first has ended. Each one's status goes to a
# file as it ends: the shell forks all along meanwhile, and a pid of its
# that ended may go to one of those forks before it is waited for.
launches=()
for i in $(seq 20); do
	bash -c '"$0" 1000 >"$1.out" 2>"$1.err"; echo $? >"$1.status"' \
		"$build"/Varnock "$volume/$i" &
	launches+=($!)
done
# A failure leaves none of them running.
trap 'pkill -9 -P "$(IFS=,; echo "${launches[*]}")" 2>/dev/null || true; cleanup' EXIT
ended() { [ "$(ls "$volume" | grep -c '\.status$')" -ge "$1" ]; }
wait_for 10 ended 19 || fail "fewer than 19 of the twenty ended"
running=""
for i in $(seq 20); do
	if [ ! -e "$volume/$i.status" ]; then
		[ -z "$running" ] || fail "launches $running and $i both run"
		running=$i
	elif [ "$(cat "$volume/$i.status")" -ne 0 ]; then
		fail "launch $i ended with status $(cat "$volume/$i.status"): $(cat "$volume/$i.err")"
	fi
done
[ -n "$running" ] || fail "none of the twenty runs"
team=$(port_team "$signature")
[ -n "$team" ] || fail "the one that runs has no port"
for i in $(seq 20); do
	[ "$i" = "$running" ] && continue
	[ "$(cat "$volume/$i.err")" = "Varnock: already running as team $team" ] \
		|| fail "launch $i said: $(cat "$volume/$i.err")"
done
[ ! -s "$volume/$running.err" ] || fail "the one that runs said: $(cat "$volume/$running.err")"
kill -TERM "$team"
wait_for 10 ended 20 || fail "the one that runs did not end"
[ "$(cat "$volume/$running.status")" -eq 0 ] \
	|| fail "Varnock ended with status $(cat "$volume/$running.status")"

# And after that one's end, a launch starts as the first did.
start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "the new launch does not sample"
[ "$(line 1 "$out")" = "Team: $netserver" ] || fail "the new launch samples another team"
[ ! -s "$err" ] || fail "the new launch wrote on standard error"
echo "1 passed, 0 failed"
