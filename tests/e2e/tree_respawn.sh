#!/usr/bin/env bash
# A worker of a pre-fork server (memory=tree) killed after the first report
# is replaced by its master; the new worker's writes count in the reports
# after it, as the killed one's did before.
. "$(dirname "$0")/tree_lib.sh" "$1"

# The master's 64 MB and each worker's own 24 MB, written at once.
tree=($(start_tree --fill 64 --grow 24 --cap 24))
low=$(((64 + 3 * 24) << 20))
high=$(((64 + 3 * 24 + 16) << 20))
start_daemon 1000
wait_for 10 has_ram_after 0 || fail "no report"
first=$(ram_after 0)
[ "$first" -ge "$low" ] && [ "$first" -le "$high" ] || fail "$first bytes at first"

kill -KILL "${tree[1]}"
# listed_without PID: the master lists three workers, none of them PID.
listed_without() {
	local listed
	listed=($(cat "$pids"))
	[ "${#listed[@]}" -eq 4 ] && [[ " ${listed[*]} " != *" $1 "* ]]
}
wait_for 10 listed_without "${tree[1]}" || fail "the killed worker was not replaced"
respawned=($(cat "$pids"))
[ "${respawned[0]}" = "${tree[0]}" ] || fail "another master"
# A report that began once the new worker had written.
lines=$(wc -l < "$out")
wait_for 15 has_ram_after "$lines" || fail "no report after the new worker"
later=$(ram_after "$lines")
[ "$later" -ge "$low" ] && [ "$later" -le "$high" ] || fail "$later bytes with the new worker (at first $first)"
[ "$(count "^Team: ${tree[0]}\$" "$out")" -eq "$(count '^Team: ' "$out")" ] || fail "another team reported"
[ "$(count '^net_server rotated$' "$out")" -eq 0 ] || fail "rotated"
[ ! -s "$err" ] || fail "standard error is not empty"
echo "1 passed, 0 failed"
