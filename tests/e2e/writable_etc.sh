#!/usr/bin/env bash
# The signature table and Netscript count only where nobody else can change
# them. User nobody plants a table linked to a /proc file of its own, whose
# text names a root program, and a Netscript of its own, where root's
# folders are sticky and open to everyone and neither file exists yet; and
# replaces root's table and Netscript where the folders are writable by
# everyone. Each time the daemon ignores the table, refuses the script,
# says each once, runs nothing of nobody's, samples only net_server and
# reports each restart as failed.
. "$(dirname "$0")/lib.sh" "$1"

need_nobody

etc="$volume"/beos/etc
boot="$volume"/beos/system/boot
table="$etc"/app_signatures
netscript="$boot"/Netscript
victim_program="$volume"/beos/bin/victim
cp "$(command -v sleep)" "$victim_program"
"$victim_program" 600 </dev/null >/dev/null 2>&1 &
victim=$!
echo "--grow 0" >"$etc"/net_server_args
chmod 644 "$etc"/net_server_args
pwned="$volume"/pwned
printf '#!/bin/sh\ntouch %s\n' "$pwned" >"$volume"/nobodys-script
chmod 755 "$volume"/nobodys-script
# A process of nobody's whose command line is a table line.
"${as_nobody[@]}" bash -c 'exec -a "$0" sleep 600' $'\n'"application/x-vnd.Be-NETS $victim_program"$'\n' &
holder=$!
# The holder may have ended already; the volume is cleaned up either way.
trap 'kill -9 "$holder" 2>/dev/null || true; cleanup' EXIT

said() {
	[ "$(count "^platform: $1" "$err")" -eq 1 ]
}

failed='^Varnock: net_server restart failed: /boot/beos/system/boot/Netscript ended with status 126 (could not be run)$'

# attack TABLE_FAULT SCRIPT_FAULT: runs net_server and the daemon, forces a
# restart, and checks that the table and the script were refused for those
# faults, and then that a second restart says nothing more.
attack() {
	local first second
	first=$(start_net_server --grow 0)
	start_daemon 1000
	wait_for 10 said "the signature table $table $1; it is ignored$" \
		|| fail "the table was not refused for: $1"
	wait_for 10 at_least 1 "^Team: $first$" "$out" || fail "net_server is not sampled"
	"$build"/send-message "$signature" dbg1 || fail "send-message failed"
	wait_for 10 at_least 1 "$failed" "$err" || fail "no failed restart"
	said "the script $netscript $2; it is refused, and nothing is run$" \
		|| fail "the script was not refused for: $2"

	second=$(start_net_server --grow 0)
	wait_for 10 at_least 1 "^Team: $second$" "$out" || fail "the second net_server is not sampled"
	"$build"/send-message "$signature" dbg1 || fail "send-message failed"
	wait_for 10 at_least 2 "$failed" "$err" || fail "no second failed restart"
	kill -TERM "$daemon"
	wait "$daemon" || fail "Varnock ended with status $?"
	daemon=""

	[ ! -e "$pwned" ] || fail "nobody's script ran"
	grep -v -x -e "Team: $first" -e "Team: $second" <(grep '^Team: ' "$out") \
		&& fail "sampled another than net_server"
	[ "$(count '^net_server rotated$' "$out")" -eq 0 ] || fail "a failed restart was reported as done"
	[ "$(wc -l <"$err")" -eq 4 ] || fail "standard error holds more than the two refusals and failures"
	grep -q '^State:.*[RS]' /proc/"$victim"/status || fail "the victim was stopped or killed"
}

# Sticky folders open to everyone, where neither file is yet.
rm "$netscript"
chmod 1777 "$etc" "$boot"
"${as_nobody[@]}" ln -s /proc/"$holder"/cmdline "$table" || fail "nobody cannot link the table"
"${as_nobody[@]}" cp "$volume"/nobodys-script "$netscript" || fail "nobody cannot plant the script"
attack "is a symbolic link" "belongs to another user (uid 65534)"

# Root's files, in folders that everyone may write: nobody replaces both.
rm -f "$table" "$netscript"
echo "application/x-vnd.Be-NETS $volume/beos/system/servers/net_server" >"$table"
cp "$build"/Netscript "$netscript"
chmod 0777 "$etc" "$boot"
echo "application/x-vnd.Be-NETS $victim_program" >"$volume"/nobodys-table
chmod 644 "$volume"/nobodys-table
"${as_nobody[@]}" cp "$volume"/nobodys-table "$etc"/table.new
"${as_nobody[@]}" mv "$etc"/table.new "$table" || fail "nobody cannot replace the table"
"${as_nobody[@]}" cp "$volume"/nobodys-script "$boot"/script.new
"${as_nobody[@]}" mv "$boot"/script.new "$netscript" || fail "nobody cannot replace the script"
attack "lies in $etc, which is writable by others without the sticky bit (mode 0777)" \
	"lies in $boot, which is writable by others without the sticky bit (mode 0777)"
echo "1 passed, 0 failed"
