#!/usr/bin/env bash
# 500 forced rotations in a row. Each waits for the old net_server to end
# and replaces it with a new team, which the daemon follows before the next
# is forced; at the 50th and the 500th it samples the new one, and holds
# the same descriptors, threads and (on a plain build) memory at both.
# SIGTERM still ends it cleanly.
# Usage: soak.sh BUILD_DIR plain|sanitized
. "$(dirname "$0")/lib.sh" "$1"

readonly rotations=500 early=50
readonly kind=$2
readonly netserver_port_suffix=-application%2Fx-vnd.Be-NETS

# A Netscript that starts the stand-in at once, without reading its
# arguments from a file first.
cat > "$volume"/beos/system/boot/Netscript <<EOF
#!/bin/sh
"$volume/beos/system/servers/net_server" --grow 0 </dev/null >/dev/null 2>&1 &
EOF

# replaced: true once exactly one net_server has a port and it is not one
# seen before; sets team (its pid) and identity (pid and start time, which
# a reused pid does not repeat).
declare -A seen=()
replaced() {
	local ports=("$volume"/var/run/*"$netserver_port_suffix")
	[ ${#ports[@]} -eq 1 ] && [ -e "${ports[0]}" ] || return 1
	local name=${ports[0]##*/}
	name=${name%"$netserver_port_suffix"}
	[ -z "${seen[${name%-*}]:-}" ] || return 1
	identity=${name%-*}
	team=${identity%-*}
	seen[$identity]=1
}

# running IDENTITY: the process of that pid and start time runs.
running() {
	local stat
	read -r stat 2>/dev/null </proc/"${1%-*}"/stat || return 1
	local fields=(${stat##*) })
	[ "${fields[0]}" != Z ] && [ "${fields[19]}" = "${1#*-}" ]
}

# followed TEAM: the processes the daemon holds descriptors of are itself
# and that team alone: the old net_server's quit and the new one's launch
# have reached it, and so will the next message, after them. Sets held to
# the pids it holds.
followed() {
	local file key value
	held=""
	for file in /proc/"$daemon"/fdinfo/*; do
		while read -r key value; do
			[ "$key" = Pid: ] && held+=" $value"
		done 2>/dev/null <"$file"
	done
	[ "$held" = " $daemon $1" ] || [ "$held" = " $1 $daemon" ]
}

# sampled TEAM: the daemon's last report is of that team, with its memory.
sampled() {
	local lines
	mapfile -t lines < <(tail -n 4 "$out")
	[ "${lines[0]:-}" = "Team: $1" ] \
		&& [[ "${lines[3]:-}" =~ ^RAM\ area\ size:\ [1-9][0-9]*$ ]]
}

# kilobytes FIELD: a field of the daemon's smaps_rollup.
kilobytes() {
	local key value unit
	while read -r key value unit; do
		[ "$key" = "$1:" ] && { echo "$value"; return; }
	done </proc/"$daemon"/smaps_rollup
}

# measure ROUND: once the new net_server is sampled, the daemon is idle
# until the next tick; what it holds then is noted.
declare -A fds=() threads=() rss=() pss=() anonymous=()
measure() {
	wait_for 10 sampled "$team" || fail "rotation $1: net_server $team not sampled"
	# What each descriptor is, without the inode numbers that tell apart
	# two of a kind, nor the pid of the server whose files the daemon keeps
	# open between samples; a file removed meanwhile (one that the test
	# runner leaves open to its children, say) is still the same descriptor.
	local fd
	for fd in /proc/"$daemon"/fd/*; do
		readlink "$fd"
	done | sed -e 's/\[[0-9]*\]$/[]/' -e 's/ (deleted)$//' \
		-e "s|^/proc/$team/|/proc/TEAM/|" | sort >"$volume/fds.$1"
	fds[$1]=$(wc -l <"$volume/fds.$1")
	threads[$1]=$(awk '$1 == "Threads:" { print $2 }' /proc/"$daemon"/status)
	rss[$1]=$(kilobytes Rss)
	pss[$1]=$(kilobytes Pss)
	anonymous[$1]=$(awk '/^[0-9a-f]+-[0-9a-f]+ / { stack = $6 == "[stack]" }
		/^Anonymous:/ && !stack { total += $2 } END { print total }' \
		/proc/"$daemon"/smaps)
}

start_net_server --grow 0 >/dev/null
wait_for 5 replaced || fail "the first net_server has no port"
start_daemon 1000
wait_for 5 followed "$team" || fail "the daemon holds pids$held, not itself and net_server $team"

started=$EPOCHREALTIME
for round in $(seq "$rotations"); do
	old=$identity
	"$build"/send-message "$signature" dbg1 || fail "rotation $round: send-message failed"
	wait_for 10 at_least "$round" '^net_server rotated$' "$out" \
		|| fail "rotation $round: not rotated"
	running "$old" && fail "rotation $round: rotated while the old net_server still runs"
	wait_for 10 replaced || fail "rotation $round: no new net_server"
	wait_for 10 followed "$team" || fail "rotation $round: the daemon" \
		"holds pids$held, not itself and net_server $team"
	case $round in
		"$early" | "$rotations") measure "$round" ;;
	esac
done
finished=$EPOCHREALTIME

kill -TERM "$daemon"
status=0
wait "$daemon" || status=$?
daemon=""
[ "$status" -eq 0 ] || fail "SIGTERM: status $status"

[ "$(count '^net_server rotated$' "$out")" -eq "$rotations" ] \
	|| fail "not $rotations rotations on standard output"
[ "$(grep -c -v -E '^(net_server rotated|Team: [0-9]+|(Image|Area) count: [0-9]+|RAM area size: [0-9]+)$' "$out")" -eq 0 ] \
	|| fail "standard output holds more than rotations and reports"
[ ! -s "$err" ] || fail "standard error is not empty"
[ "$(count 'NOTICE Varnock\[[0-9]*\]: Varnock: net_server rotated$' "$log")" -eq "$rotations" ] \
	|| fail "not $rotations rotations in the system log"
[ "$(wc -l <"$log")" -eq "$rotations" ] || fail "unexpected system log entries"

elapsed=$(( (${finished/[.,]/} - ${started/[.,]/}) / 100000 ))
echo "soak ($kind build): $rotations rotations in $((elapsed / 10)).$((elapsed % 10)) s"
for round in "$early" "$rotations"; do
	echo "  at rotation $round: ${fds[$round]} descriptors, ${threads[$round]} threads," \
		"Rss ${rss[$round]} kB, Pss ${pss[$round]} kB," \
		"anonymous outside the main stack ${anonymous[$round]} kB"
done
diff "$volume/fds.$early" "$volume/fds.$rotations" >&2 \
	|| fail "descriptors differ between rotation $early and $rotations"
[ "${threads[$early]}" -eq "${threads[$rotations]}" ] \
	|| fail "threads differ between rotation $early and $rotations"
# Memory is compared on a plain build only: under AddressSanitizer freed
# memory waits in quarantine, so the daemon's grows by design. The figure
# is the resident anonymous memory (heap, data, the platform thread's
# stack) without the main thread's stack, where a read that fills more of
# a large buffer on the stack than before makes pages resident, up to 8 kB
# here; Rss and Pss also count pages of shared libraries, and Pss moves
# with whatever else on the machine uses them. Without any leak (the bytes
# the heap has in use stay flat) the figure still grows a page at a time in
# the first few hundred rotations, as the heap and the platform thread's
# arena reach their high-water marks: 8 to 20 kB between the 50th and the
# 500th rotation in 20 runs. 40 kB allows twice that; a leak planted to
# try it, of 150 bytes a rotation, grew the figure by 100 kB (one of 80
# bytes, by 32 kB: small leaks first fill free space in the heap).
readonly tolerance=40
if [ "$kind" = plain ]; then
	[ "${anonymous[$rotations]}" -le $((anonymous[$early] + tolerance)) ] \
		|| fail "anonymous memory grew by more than $tolerance kB" \
			"between rotation $early and $rotations"
else
	echo "  memory not compared: the sanitizers' quarantine grows it"
fi
echo "1 passed, 0 failed"
