#!/usr/bin/env bash
# A daemon that cannot work does not start: one line on standard error that
# says what failed, nothing on standard output, no port left behind, and a
# status that says what kind of failure it was (71 the system refused,
# 73 the port cannot be made: a boot volume that is missing, not a folder,
# read-only, an instance with a bad name, or a port folder that cannot be
# made or written).
. "$(dirname "$0")/lib.sh" "$1"
run="$volume"/var/run

# expect_refusal STATUS LINE-PATTERN COMMAND...
expect_refusal() {
	local status=$1 pattern=$2
	shift 2
	local got=0
	timeout 10 "$@" >"$out" 2>"$err" || got=$?
	[ "$got" -eq "$status" ] || fail "$*: status $got, not $status"
	[ "$(wc -l < "$err")" -eq 1 ] || fail "$*: not one line on standard error"
	grep -qx -- "$pattern" "$err" || fail "$*: said $(cat "$err")"
	[ ! -s "$out" ] || fail "$*: standard output is not empty"
	! compgen -G "$run/*-application%2Fx-vnd.oltrane.Varnock" >/dev/null \
		|| fail "$*: a port was left behind"
}

# A boot volume that is not there, or is no folder, and var/run or var a
# plain file.
touch "$volume/plain"
for named in "$volume/missing:No such file or directory" "$volume/plain:Not a directory"; do
	expect_refusal 73 "platform: the boot volume ${named%%:*} (BEOS_BOOT_VOLUME): ${named#*:}; the application cannot start" \
		env BEOS_BOOT_VOLUME="${named%%:*}" "$build"/Varnock 1000
done
[ ! -e "$volume/missing" ] || fail "the missing boot volume was made"

# An instance named by no plain path component, which would lead its
# places out of their folders: the daemon does not start, send-message
# sends nothing, and nothing is made anywhere in the volume.
made() {
	(cd "$volume" && find . ! -name daemon.out ! -name daemon.err | sort)
}
before=$(made)
rule="is not a plain name of 1 to 64 letters, digits, '_', '-', '\.' or '@', not starting with '\.'"
for name in ../etc .hidden a/b "sp ace" "$(printf 'x%.0s' {1..65})"; do
	said=${name//./\\.}
	expect_refusal 73 "platform: the instance $said (VARNOCK_INSTANCE) $rule: Invalid argument; the application cannot start" \
		env VARNOCK_INSTANCE="$name" "$build"/Varnock 1000
	expect_refusal 2 "send-message: the instance $said (VARNOCK_INSTANCE) $rule" \
		env VARNOCK_INSTANCE="$name" "$build"/send-message "$signature" dbg1
done
[ "$(made)" = "$before" ] || fail "a bad instance made $(diff <(echo "$before") <(made))"
rm -rf "$run"
touch "$run"
expect_refusal 73 "platform: the port folder $run cannot be opened: Not a directory; the application cannot start" \
	"$build"/Varnock 1000
rm -f "$run"
# var a plain file: the reason is the walk's, the folder on the way that is
# none.
rm -rf "$volume/var"
touch "$volume/var"
expect_refusal 73 "platform: the port folder $run lies in $volume/var, which cannot be opened: Not a directory; the application cannot start" \
	"$build"/Varnock 1000
rm -f "$volume/var"
mkdir -p "$volume/var/log"

# Too few descriptors to start, at each step that needs one: from the
# fewest the loader can start the program with up to the most that still
# are too few. The sanitizers' runtime needs descriptors of its own and
# misreports without them, so this is tried on a plain build: the one given
# as the second argument, or this one if it is plain.
plain=${2:-}
if [ -z "$plain" ] && ! grep -q '^VARNOCK_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
	plain=$build
fi
if [ -n "$plain" ]; then
	# A launch that runs short must not take the ports of running
	# applications for stale ones.
	netserver=$(start_net_server --grow 0)
	port=$(cd "$run" && echo "$netserver"-*)
	refusals=0
	for limit in $(seq 3 64); do
		status=0
		timeout 3 prlimit --nofile=$limit:$limit -- "$plain"/Varnock 1000 \
			>"$out" 2>"$err" || status=$?
		if [ "$status" -eq 127 ] && grep -q "error while loading shared libraries" "$err"; then
			continue
		fi
		[ "$status" -eq 124 ] && break
		expect_refusal 71 "platform: .*: Too many open files; the application cannot start" \
			prlimit --nofile=$limit:$limit -- "$plain"/Varnock 1000
		refusals=$((refusals + 1))
	done
	[ "$refusals" -ge 3 ] || fail "only $refusals limits were too low to start"
	[ -e "$run/$port" ] || fail "the running net_server's port was removed"
	kill "$netserver"
else
	echo "no plain build to try the descriptor limits on; skipped"
fi

# Read-only places, mounted so in a mount namespace of the test's own (root
# only): the volume, var with var/run missing, var/run alone.
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
	echo "the read-only cases need root and mount namespaces; skipped"
	echo "1 passed, 0 failed"
	exit 0
fi
# "${read_only[@]}" FOLDER COMMAND...: the command, with the folder read-only.
read_only=(unshare -m sh -c 'mount --bind -o ro "$0" "$0" && exec "$@"')
mkdir -p "$volume/var"
rm -rf "$run"
expect_refusal 73 "platform: the boot volume $volume (BEOS_BOOT_VOLUME) is not writable: Read-only file system; the application cannot start" \
	"${read_only[@]}" "$volume" "$build"/Varnock 1000
expect_refusal 73 "platform: the port folder $run cannot be made: Read-only file system; the application cannot start" \
	"${read_only[@]}" "$volume/var" "$build"/Varnock 1000
# The first file the daemon makes there is its launch claim's.
mkdir -m 1777 "$run"
expect_refusal 73 "platform: cannot claim the launch: cannot make a file beside $run/\.launch-0-[0-9-]*: Read-only file system; the application cannot start" \
	"${read_only[@]}" "$run" "$build"/Varnock 1000
echo "1 passed, 0 failed"
