#!/usr/bin/env bash
# A pre-fork server counted whole (memory=tree): the master's 64 MB count
# once, not once per worker that shares them, and the workers' own writes
# add up; once their sum passes the limit the tree is rotated, the fresh
# one is sampled, and no process of the old tree is left.
. "$(dirname "$0")/tree_lib.sh" "$1"

old=($(start_tree --fill 64 --grow 1 --every 1000 --cap 24))
start_daemon 110
wait_for 50 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
wait_for 10 tree_other_than "${old[0]}" || fail "no fresh server"
new=($(cat "$pids"))
wait_for 15 at_least 1 "^Team: ${new[0]}\$" "$out" || fail "the fresh server is not sampled"
wait_for 5 none_runs "${old[@]}" || fail "a process of the old tree still runs"

# Before the rotation: the old master's reports, each with the 64 MB once,
# rising with the workers' writes until the last one passes 110 MB.
rotated=$(rotated_at "$out")
[ "$(reports_before "$rotated" "$out")" = "Team: ${old[0]}" ] || fail "not the old master's reports"
sizes=($(head -n "$rotated" "$out" | sed -n 's/^RAM area size: //p'))
[ "${#sizes[@]}" -ge 2 ] || fail "the limit was passed at the first report"
previous=0
for size in "${sizes[@]}"; do
	[ "$size" -ge $((64 << 20)) ] || fail "$size bytes: the master's 64 MB are not counted"
	[ "$size" -gt "$previous" ] || fail "the workers' writes do not add up: ${sizes[*]}"
	previous=$size
done
[ "${sizes[0]}" -lt $((110 << 20)) ] || fail "${sizes[0]} bytes at first: shared pages counted per worker"
[ "${sizes[-1]}" -gt $((110 << 20)) ] || fail "rotated at ${sizes[-1]} bytes"
[ "${sizes[-1]}" -le $(((64 + 3 * 24 + 16) << 20)) ] || fail "${sizes[-1]} bytes: more than the tree holds"
[ "$(line $((rotated + 1)) "$out")" = "Team: ${new[0]}" ] || fail "the fresh master is not sampled next"
[ "$(count '^net_server rotated$' "$out")" -eq 1 ] || fail "not exactly one rotation"
[ ! -s "$err" ] || fail "standard error is not empty"
echo "1 passed, 0 failed"
