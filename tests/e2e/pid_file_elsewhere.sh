#!/usr/bin/env bash
# A service whose pid file is not where its line says: while its program
# runs, the daemon says so once, after the grace of 10 seconds, with where
# the pid file is: in /run, holding the server's pid. Root alone may write
# in /run.
. "$(dirname "$0")/lib.sh" "$1"

[ "$(id -u)" -eq 0 ] || { echo "needs root to write in /run; skipped"; exit 77; }
run=$(mktemp -d /run/varnock-e2e.XXXXXX)
trap 'rm -rf "$run"; cleanup' EXIT
server="$volume"/beos/bin/daemon-server
cp "$build"/daemon-server "$server"
table="$volume"/beos/etc/app_signatures
echo "application/x-vnd.Be-NETS $server pidfile=$volume/run/server.pid" >"$table"
mkdir -p "$volume"/run

"$server" "$run"/server.pid
wait_for 10 test -s "$run"/server.pid || fail "the server did not write its pid file"
pid=$(cat "$run"/server.pid)
started=$SECONDS
start_daemon 1000
# Of the server and its worker, which started in the same clock tick or
# not, the one that has run longest is named, and the file holds the
# server's pid.
said="platform: the signature table $table line 1 names the pid file $volume/run/server.pid, which does not exist while pid [0-9]+ has run $server for over 10 s; not watched: its pid file seems to be $run/server.pid, which holds pid $pid"
wait_for 30 grep -qxE -- "$said" "$err" || fail "the pid file elsewhere is not said"
[ $((SECONDS - started)) -ge 9 ] || fail "said before the grace"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""
[ "$(grep -cxE -- "$said" "$err")" -eq 1 ] || fail "said more than once"
kill "$pid" "$(cat "$run"/server.pid.worker)" 2>/dev/null || true
echo "1 passed, 0 failed"
