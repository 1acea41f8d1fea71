#!/usr/bin/env bash
# varnock-check on a boot volume: a good one names its line and the
# running net_server and exits 0; each problem that would keep the daemon
# from watching it is said in a line of its own and exits 1; a process
# that a line leaves alone for its command line or as a forked child is
# only a fact. Root also plays user nobody, whose files and processes the
# daemon would not believe or watch.
. "$(dirname "$0")/lib.sh" "$1"

check="$build/varnock-check"
etc="$volume"/beos/etc
table="$etc"/app_signatures
netscript="$volume"/beos/system/boot/Netscript
server="$volume"/beos/system/servers/net_server
checked="$volume"/check.out
me=$(id -un)

# run_check: runs the checker; its output in $checked, its status in
# $status.
run_check() {
	status=0
	"$check" >"$checked" 2>"$volume"/check.err || status=$?
}

# expect STATUS LINE...: the checker exits with the status and says each
# line, as a whole line.
expect() {
	local wanted=$1 said
	shift
	run_check
	[ "$status" -eq "$wanted" ] \
		|| fail "varnock-check exited $status, not $wanted: $(cat "$checked" "$volume"/check.err)"
	for said in "$@"; do
		grep -q -x -F -- "$said" "$checked" \
			|| fail "varnock-check did not say: $said; it said: $(cat "$checked")"
	done
}

# runs_program PID PROGRAM: the process runs the program.
runs_program() {
	[ "$(readlink /proc/"$1"/exe 2>/dev/null)" = "$2" ]
}

# problem TABLE LINE: with the table's text, exactly one problem is found,
# the line.
problem() {
	printf '%s' "$1" >"$table"
	expect 1 "problem: $2" "1 problem found"
}

server_line="application/x-vnd.Be-NETS $server"

# Usage.
"$check" --help | grep -q '^usage: varnock-check' || fail "--help prints no usage"
status=0
"$check" --bogus 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "a wrong call exited $status, not 2"

# A good volume, its server running.
echo "--grow 0" >"$etc"/net_server_args
echo "$server_line" >"$table"
team=$(start_net_server --grow 0)
expect 0 "places: the boot volume $volume (BEOS_BOOT_VOLUME)" \
	"the signature table: $table" \
	"line 1: signature application/x-vnd.Be-NETS" \
	"line 1: executable $server" \
	"line 1: any process that runs the executable" \
	"line 1: pid $team (user $me) is watched: it is the server; command: $server --grow 0" \
	"Netscript: $netscript" \
	"no problem found"

# Processes the line leaves alone, which are no problem.
printf '%s match=--grow 0$\n' "$server_line" >"$table"
other=$(start_net_server --grow 1)
expect 0 "line 1: its command line must match the pattern --grow 0$" \
	"line 1: pid $team (user $me) is watched: it is the server; command: $server --grow 0" \
	"line 1: pid $other (user $me) is not watched: its command line does not match the pattern; command: $server --grow 1"
kill "$other"
# A shell whose subshell is a fork of it that runs nothing new.
shell="$volume"/beos/bin/shell
cp "$(command -v bash)" "$shell"
"$shell" -c '( while :; do sleep 1; done ); :' </dev/null >/dev/null 2>&1 &
parent=$!
wait_for 5 pgrep -P "$parent" >/dev/null || fail "the shell did not fork"
subshell=$(pgrep -P "$parent")
printf '%s\napplication/x-vnd.shell %s\n' "$server_line" "$shell" >"$table"
expect 0 "line 2: pid $parent (user $me) is application/x-vnd.shell; command: $shell -c ( while :; do sleep 1; done ); :" \
	"line 2: pid $subshell (user $me) is not watched: a forked child of pid $parent that has run nothing new; command: $shell -c ( while :; do sleep 1; done ); :"
kill "$subshell" "$parent"

# Each problem alone.
problem "$server_line
application/x-vnd.lonely
" "$table:2: not a \"signature absolute-path\" pair; line skipped"
problem "$server_line match=a+*
$server_line
" "$table:1: bad pattern: a repetition of a repetition (put the first in parentheses); line skipped"
problem "$server_line
application/x-vnd.gone /usr/bin/python9
" "the signature table $table line 2 names /usr/bin/python9, which does not exist"
cp "$server" "$volume"/beos/bin/unrunnable
chmod 644 "$volume"/beos/bin/unrunnable
problem "$server_line
application/x-vnd.unrunnable $volume/beos/bin/unrunnable
" "line 2: the executable $volume/beos/bin/unrunnable is not executable (mode 0644)"
problem "application/x-vnd.other $server
" "no line names application/x-vnd.Be-NETS, the server that the daemon watches"
problem "$server_line pidfile=$volume/run/svc/svc.pid
" "line 1: the pid file's folder $volume/run/svc does not exist"
mkdir -p "$volume"/run/svc
chmod 0777 "$volume"/run/svc
problem "$server_line pidfile=$volume/run/svc/svc.pid
" "the pid file $volume/run/svc/svc.pid lies in $volume/run/svc, which is writable by others without the sticky bit (mode 0777); it is ignored"
chmod 0755 "$volume"/run/svc
echo "$team" >"$volume"/run/svc/svc.pid
printf '%s pidfile=%s\n' "$server_line" "$volume"/run/svc/svc.pid >"$table"
expect 0 "line 1: the pid file names pid $team"
# Written before its process started: it names none.
touch -d '1 hour ago' "$volume"/run/svc/svc.pid
expect 0 "line 1: pid $team (user $me) is not watched: the pid file $volume/run/svc/svc.pid was written before it started; command: $server --grow 0"

echo "$server_line" >"$table"
chmod 666 "$table"
expect 1 "problem: the signature table $table is writable by group or others (mode 0666); it is ignored"
rm "$table"
expect 1 "problem: the signature table $table does not exist, so no program of it is watched"
echo "$server_line" >"$table"

chmod 644 "$netscript"
expect 1 "problem: the script $netscript is not executable (mode 0644); the shell cannot run it" \
	"1 problem found"
chmod 777 "$netscript"
expect 1 "problem: the script $netscript is writable by group or others (mode 0777); it is refused, and nothing is run"
mv "$netscript" "$volume"/Netscript.aside
expect 1 "problem: the script $netscript is missing; nothing is run"
mv "$volume"/Netscript.aside "$netscript"
chmod 755 "$netscript"

# An instance's places, and a name that is none.
mkdir -p "$etc"/web "$volume"/beos/system/boot/web
echo "$server_line" >"$etc"/web/app_signatures
cp "$netscript" "$volume"/beos/system/boot/web/Netscript
VARNOCK_INSTANCE=web expect 0 "instance: web (VARNOCK_INSTANCE)" \
	"the signature table: $etc/web/app_signatures" \
	"Netscript: $volume/beos/system/boot/web/Netscript"
VARNOCK_INSTANCE=a/b expect 1 "problem: the instance a/b (VARNOCK_INSTANCE) is not a plain name of 1 to 64 letters, digits, '_', '-', '.' or '@', not starting with '.': Invalid argument; the daemon cannot start"

expect 0 "no problem found"

# Another user's files and processes, which root's daemon would not
# believe or watch.
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
	chown nobody "$volume"/run/svc/svc.pid
	touch "$volume"/run/svc/svc.pid
	problem "$server_line pidfile=$volume/run/svc/svc.pid
" "the pid file $volume/run/svc/svc.pid belongs to another user (uid 65534); it is ignored"
	nap="$volume"/beos/bin/nap
	cp "$(command -v sleep)" "$nap"
	setpriv --reuid=nobody --regid=nogroup --clear-groups "$nap" 600 \
		</dev/null >/dev/null 2>&1 &
	stranger=$!
	wait_for 5 runs_program "$stranger" "$nap" || fail "nobody's nap did not start"
	problem "$server_line
application/x-vnd.stranger $nap
" "line 2: pid $stranger (user nobody) is not watched: it runs as user nobody, which the line does not name (user=nobody); command: $nap 600"
	printf '%s\napplication/x-vnd.stranger %s user=nobody\n' "$server_line" "$nap" >"$table"
	expect 0 "line 2: pid $stranger (user nobody) is application/x-vnd.stranger; command: $nap 600"
	kill "$stranger"
	# A folder on the way that nobody may not enter: the executable cannot
	# be reached, whatever its own mode.
	mkdir -m 0700 "$volume"/hidden
	cp "$server" "$volume"/hidden/server
	printf '%s\napplication/x-vnd.hidden %s\n' "$server_line" \
		"$volume"/hidden/server >"$table"
	cp "$check" "$volume"/beos/bin/varnock-check
	status=0
	setpriv --reuid=nobody --regid=nogroup --clear-groups \
		"$volume"/beos/bin/varnock-check >"$checked" 2>&1 || status=$?
	[ "$status" -eq 1 ] || fail "nobody's varnock-check exited $status, not 1"
	said="problem: line 2: the executable $volume/hidden/server cannot be reached: Permission denied"
	grep -q -x -F -- "$said" "$checked" \
		|| fail "nobody's varnock-check did not say: $said; it said: $(cat "$checked")"
fi
echo "1 passed, 0 failed"
