# Shared by the end-to-end tests of a pre-fork server (the prefork-server
# helper) that the table names with memory=tree: Netscript starts it with
# the options given, and $pids lists its master and its workers.
# Usage from a test: . tree_lib.sh BUILD_DIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"

server="$volume"/beos/system/servers/net_server
pids="$volume"/run/pids
cp "$build"/prefork-server "$server"
mkdir -p "$volume"/run
echo "application/x-vnd.Be-NETS $server memory=tree" > "$volume"/beos/etc/app_signatures

# start_tree OPTIONS...: the options of every server Netscript starts; starts
# the first and prints its master and workers once all are listed.
start_tree() {
	echo "--pids $pids --workers 3 $*" > "$volume"/beos/etc/net_server_args
	"$volume"/beos/system/boot/Netscript
	wait_for 10 tree_other_than none || fail "the server did not list its workers"
	cat "$pids"
}

# tree_other_than MASTER: a master other than MASTER runs with its three
# workers listed.
tree_other_than() {
	local listed
	listed=($(cat "$pids" 2>/dev/null)) || return 1
	[ "${#listed[@]}" -eq 4 ] && [ "${listed[0]}" != "$1" ] && runs "${listed[0]}"
}

# none_runs PID...: none of them runs any more.
none_runs() {
	local pid
	for pid in "$@"; do
		runs "$pid" && return 1
	done
	return 0
}

# ram_after N: the RAM of the first report whose team line comes after the
# output's first N lines, once there is one.
ram_after() {
	awk -v n="$1" 'NR > n && /^Team: / { found = 1 }
		found && /^RAM area size: / { print $4; exit }' "$out"
}

# has_ram_after N: a report has begun and ended after the first N lines.
has_ram_after() {
	[ -n "$(ram_after "$1")" ]
}
