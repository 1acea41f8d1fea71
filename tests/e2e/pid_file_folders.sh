#!/usr/bin/env bash
# A pid file is believed only through folders that nobody else may change.
# User nobody makes the pid file's folder, in a shared sticky folder, a link
# to the folder where another root instance of the same program keeps its
# pid file, before the daemon starts; and, owning the parent of another
# service's folder, swaps that folder for such a link while the daemon
# runs. The daemon names neither the other instance nor the service, says
# why once each, and signals and samples nothing; once the table names a
# pid file in a safe folder, that service is followed.
. "$(dirname "$0")/lib.sh" "$1"

need_nobody

server="$volume"/beos/bin/service
cp "$(command -v sleep)" "$server"
table="$volume"/beos/etc/app_signatures

# start_service PIDFILE: a root instance of the program that writes its pid
# there once it runs; prints the pid.
start_service() {
	"$server" 600 </dev/null >/dev/null 2>&1 &
	echo "$!" >"$1"
	echo "$!"
}

# name_in_table PIDFILE...: the table names the program by these pid files,
# in this order; the file is replaced, as an editor saves it, and so read
# again.
name_in_table() {
	local file
	{
		echo "# $(date +%s%N)"
		for file in "$@"; do
			echo "application/x-vnd.Be-NETS $server pidfile=$file"
		done
	} >"$table.new"
	mv "$table.new" "$table"
}

said() {
	grep -qxF -- "$1" "$err"
}

mkdir -p "$volume"/victim "$volume"/shared "$volume"/nobodys/svcB "$volume"/run
chmod 1777 "$volume"/shared
chown nobody "$volume"/nobodys
victim=$(start_service "$volume"/victim/service.pid)
service=$(start_service "$volume"/nobodys/svcB/service.pid)
safe=$(start_service "$volume"/run/service.pid)
"${as_nobody[@]}" ln -s "$volume"/victim "$volume"/shared/svcA \
	|| fail "nobody cannot make the link"

name_in_table "$volume"/shared/svcA/service.pid "$volume"/nobodys/svcB/service.pid
start_daemon 1000
wait_for 10 said "platform: the pid file $volume/shared/svcA/service.pid lies in $volume/shared/svcA, which is a symbolic link; it is ignored" \
	|| fail "the link in the sticky folder was not refused"
wait_for 10 said "platform: the pid file $volume/nobodys/svcB/service.pid lies in $volume/nobodys, which belongs to another user (uid 65534); it is ignored" \
	|| fail "the folder in nobody's folder was not refused"

# While it runs: nobody moves the service's folder away and puts a link to
# the victim's in its place. The table read again has the pid files read.
"${as_nobody[@]}" mv "$volume"/nobodys/svcB "$volume"/nobodys/moved \
	|| fail "nobody cannot move the folder"
"${as_nobody[@]}" ln -s "$volume"/victim "$volume"/nobodys/svcB \
	|| fail "nobody cannot make the link"
name_in_table "$volume"/shared/svcA/service.pid "$volume"/nobodys/svcB/service.pid
wait_for 10 said "platform: the pid file $volume/nobodys/svcB/service.pid lies in $volume/nobodys/svcB, which is a symbolic link; it is ignored" \
	|| fail "the swapped folder was not refused"

# A pid file in a safe folder: that service is followed.
name_in_table "$volume"/run/service.pid
wait_for 10 at_least 1 "^Team: $safe$" "$out" || fail "the safe service is not sampled"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""

grep -v -x "Team: $safe" <(grep '^Team: ' "$out") && fail "sampled another than the safe service"
for pid in "$victim" "$service"; do
	grep -q '^State:.*[RS]' /proc/"$pid"/status || fail "$pid was stopped or killed"
done
# The folder the swap took away may have been watched for a moment.
[ "$(grep -v -c '^platform: cannot watch ' "$err")" -eq 3 ] \
	|| fail "standard error holds more than the three refusals"
echo "1 passed, 0 failed"
