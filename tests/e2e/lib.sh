# Shared by the end-to-end tests: a boot volume in a temporary folder with
# Netscript and the net_server stand-in, the built daemon, and helpers.
# Usage from a test: . lib.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
volume=$(mktemp -d "${TMPDIR:-/tmp}/varnock-e2e.XXXXXX")
chmod 755 "$volume"
mkdir -p "$volume"/beos/system/boot "$volume"/beos/system/servers \
	"$volume"/beos/etc "$volume"/beos/bin "$volume"/var/log
cp "$build"/Netscript "$volume"/beos/system/boot/
cp "$build"/net_server "$volume"/beos/system/servers/
export BEOS_BOOT_VOLUME="$volume"
out="$volume/daemon.out"
err="$volume/daemon.err"
log="$volume/var/log/syslog"
# Where the ports are: the volume's port folder, unless a test says another.
ports="$volume/var/run"
daemon=""
readonly signature=application/x-vnd.oltrane.Varnock

cleanup() {
	if [ -n "$daemon" ]; then
		kill -9 "$daemon" 2>/dev/null || true
		{ wait "$daemon"; } 2>/dev/null || true
	fi
	pkill -9 -f "^$volume/" 2>/dev/null || true
	rm -rf "$volume"
}
trap cleanup EXIT

fail() {
	{
		echo "FAIL: $*"
		echo "--- standard output"; cat "$out" 2>/dev/null || true
		echo "--- standard error"; cat "$err" 2>/dev/null || true
		echo "--- system log"; cat "$log" 2>/dev/null || true
		echo "0 passed, 1 failed"
	} >&2
	exit 1
}

# wait_for SECONDS COMMAND...: true once the command succeeds, checking
# every 10 ms.
wait_for() {
	local deadline=$((SECONDS + $1))
	shift
	until "$@"; do
		[ $SECONDS -lt $deadline ] || return 1
		sleep 0.01
	done
}

# The team of the application whose port has this signature, if one runs.
port_team() {
	local encoded=${1//\//%2F}
	local file
	for file in "$ports"/*-"$encoded"; do
		[ -e "$file" ] || continue
		local team=${file##*/}
		team=${team%%-*}
		kill -0 "$team" 2>/dev/null && { echo "$team"; return 0; }
	done
	return 1
}

# start_net_server ARGS...: starts the stand-in; prints its team once it
# is registered.
start_net_server() {
	"$volume"/beos/system/servers/net_server "$@" </dev/null >/dev/null 2>&1 &
	local team=$!
	wait_for 5 registered "$team" || fail "net_server $team did not register"
	echo "$team"
}

# registered TEAM: the team has a port.
registered() {
	compgen -G "$ports/$1-*" >/dev/null
}

# start_daemon ARGS...: starts Varnock ($varnock, the built one unless a
# test says another) with its output captured.
varnock="$build/Varnock"
start_daemon() {
	"$varnock" "$@" >"$out" 2>"$err" &
	daemon=$!
	wait_for 5 port_team "$signature" >/dev/null || fail "Varnock did not register"
}

count() {
	grep -c -- "$1" "$2" 2>/dev/null || true
}

# at_least N PATTERN FILE: the file has N lines that match, or more.
at_least() {
	[ "$(count "$2" "$3")" -ge "$1" ]
}

# start_time PID: field 22 of /proc/PID/stat, when the process started in
# clock ticks after boot (the name in parentheses may hold spaces).
start_time() {
	local stat
	stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
	stat=${stat##*) }
	awk '{ print $20 }' <<<"$stat"
}

# runs PID [START]: the process still runs, and with START it is the one that
# started then (start_time): an ended one's pid is soon another's on a busy
# host, where pids go round within seconds. A zombie has ended: an orphan's
# is reaped by whatever the host's init is, in its own time.
runs() {
	local stat
	stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
	local fields=(${stat##*) })
	[ "${fields[0]}" != Z ] && { [ -z "${2:-}" ] || [ "${fields[19]}" = "$2" ]; }
}

# line N FILE: the Nth line of the file.
line() {
	sed -n "$1p" "$2"
}

# has_line N FILE: the file has an Nth line.
has_line() {
	[ -n "$(line "$1" "$2")" ]
}

# rotated_at FILE: the number of the file's first "net_server rotated"
# line. A forced rotation comes after one report or more: the request may
# reach the daemon after its next sample.
rotated_at() {
	grep -n -m1 '^net_server rotated$' "$1" | cut -d: -f1
}

# reports_before N FILE: the teams reported in the file's first N lines,
# each once.
reports_before() {
	head -n "$1" "$2" | grep '^Team: ' | sort -u
}

# need_nobody: the test goes on only as root where user nobody can run
# commands; as_nobody is the prefix that runs one as nobody.
need_nobody() {
	[ "$(id -u)" -eq 0 ] || { echo "needs root to play user nobody; skipped"; exit 77; }
	as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
	"${as_nobody[@]}" true 2>/dev/null || { echo "cannot run as nobody here; skipped"; exit 77; }
}

# install_forge: $forge, a copy of forge in the boot volume, where nobody
# can reach it and the cleanup ends what runs from there; the test is
# skipped where nobody cannot run it.
install_forge() {
	cp "$build"/forge "$volume"/beos/bin/forge
	forge="$volume"/beos/bin/forge
	local status=0
	"${as_nobody[@]}" "$forge" >/dev/null 2>&1 || status=$?
	[ "$status" -eq 2 ] || { echo "nobody cannot run $forge here; skipped"; exit 77; }
}
