#!/usr/bin/env bash
# A pre-fork server (memory=tree) whose master and workers ignore the quit
# request: after 30 seconds the daemon kills it, and no process of its tree
# is left, the workers included, before the fresh one is started. Its
# master holds 60,000 mappings, which a full look at the tree reads all of:
# the kill still comes 30 seconds after the request reached the master.
. "$(dirname "$0")/tree_lib.sh" "$1"

term_times="$volume"/run/term-times
old=($(start_tree --fill 64 --ignore-term --term-times "$term_times" \
	--mappings 60000))
start_daemon 1000
wait_for 10 at_least 1 "^Team: ${old[0]}\$" "$out" || fail "no report"
asked=$SECONDS
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 test -s "$term_times" || fail "the quit request did not reach the master"
wait_for 60 none_runs "${old[0]}" || fail "the master was not killed"
gone=$EPOCHREALTIME
arrived=$(line 1 "$term_times")
awk -v arrived="$arrived" -v gone="$gone" 'BEGIN { exit !(gone - arrived <= 33) }' \
	|| fail "the master was killed $(awk -v a="$arrived" -v g="$gone" \
		'BEGIN { printf "%.1f", g - a }') s after the quit request reached it"
wait_for 60 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
[ $((SECONDS - asked)) -ge 29 ] || fail "rotated after $((SECONDS - asked)) s: the quit was not ignored"
wait_for 5 none_runs "${old[@]}" || fail "a process of the killed tree still runs"
wait_for 10 tree_other_than "${old[0]}" || fail "no fresh server"
[ "$(cat "$err")" = "Varnock: net_server did not quit in time; killed it." ] \
	|| fail "standard error does not say the kill alone"
[ "$(count '^net_server rotated$' "$out")" -eq 1 ] || fail "not exactly one rotation"
echo "1 passed, 0 failed"
