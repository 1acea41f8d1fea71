#!/usr/bin/env bash
# Two daemons on one boot volume, instances a and b (VARNOCK_INSTANCE),
# each with a table, a Netscript and a port folder of its own: both run,
# each follows and restarts only the server its own table names, at its
# own limit; send-message reaches the instance its variable names and only
# it; each one's system log entries carry its instance; and a second
# daemon of an instance is one too many.
. "$(dirname "$0")/lib.sh" "$1"

# Each server is a copy of the stand-in at a path of its instance's own,
# started without an instance: its port lies in the volume's shared port
# folder, where neither daemon looks, so each daemon knows its server by
# its own table alone. Netscript starts it again, smaller, and says which
# it started. b's starts above a's limit, and b's new one stays above it:
# a daemon that followed the other's server would restart it.
declare -A limit=([a]=30 [b]=100) start=([a]=40 [b]=110) restart=([a]=1 [b]=50)
declare -A server daemons outs errs
for name in a b; do
	server[$name]="$volume/beos/bin/net_server_$name"
	cp "$build"/net_server "${server[$name]}"
	mkdir "$volume/beos/etc/$name" "$volume/beos/system/boot/$name"
	echo "application/x-vnd.Be-NETS ${server[$name]}" \
		> "$volume/beos/etc/$name/app_signatures"
	cat > "$volume/beos/system/boot/$name/Netscript" <<SCRIPT
#!/bin/sh
env -u VARNOCK_INSTANCE "${server[$name]}" --start ${restart[$name]} --grow 0 </dev/null >/dev/null 2>&1 &
echo \$! > "$volume/$name.started"
SCRIPT
	chmod 755 "$volume/beos/system/boot/$name/Netscript"
	outs[$name]="$volume/$name.out"
	errs[$name]="$volume/$name.err"
done
out=${outs[a]}
err=${errs[a]}

# A failure shows b's output too, and the daemons end with the test.
eval "lib_$(declare -f fail)"
fail() {
	{
		echo "--- b's standard output"; cat "${outs[b]}" 2>/dev/null || true
		echo "--- b's standard error"; cat "${errs[b]}" 2>/dev/null || true
	} >&2
	lib_fail "$@"
}
stop_daemons() {
	local team
	for team in "${daemons[@]}"; do
		kill -9 "$team" 2>/dev/null || true
	done
	cleanup
}
trap stop_daemons EXIT

# started NAME OLD: the server that NAME's Netscript started last, once it
# is another than OLD.
started() {
	local team
	team=$(cat "$volume/$1.started" 2>/dev/null) || return 1
	[ -n "$team" ] && [ "$team" != "$2" ] && runs "$team" || return 1
	echo "$team"
}

declare -A old since
for name in a b; do
	env -u VARNOCK_INSTANCE "${server[$name]}" --start "${start[$name]}" --grow 0 \
		</dev/null >/dev/null 2>&1 &
	old[$name]=$!
	wait_for 5 registered "${old[$name]}" || fail "net_server_$name did not register"
	since[$name]=$(start_time "${old[$name]}") || fail "net_server_$name ended"
done
for name in a b; do
	VARNOCK_INSTANCE=$name "$varnock" "${limit[$name]}" >"${outs[$name]}" 2>"${errs[$name]}" &
	daemons[$name]=$!
	ports="$volume/var/run/$name" wait_for 5 port_team "$signature" >/dev/null \
		|| fail "$name's Varnock did not register in var/run/$name"
done
for name in a b; do
	runs "${daemons[$name]}" || fail "$name's Varnock ended: $(cat "${errs[$name]}")"
done

# Each restarts its own server at its own limit, and samples the new one.
declare -A new
for name in a b; do
	o=${outs[$name]}
	wait_for 20 at_least 1 '^net_server rotated$' "$o" || fail "$name: no rotation"
	rotated=$(rotated_at "$o")
	new[$name]=$(wait_for 10 started "$name" none) || fail "$name's Netscript started no server"
	wait_for 10 has_line $((rotated + 1)) "$o" || fail "$name: no report after the restart"
	[ "$(reports_before "$rotated" "$o")" = "Team: ${old[$name]}" ] \
		|| fail "$name sampled another than its server ${old[$name]}"
	[ "$(line $((rotated + 1)) "$o")" = "Team: ${new[$name]}" ] \
		|| fail "$name's new server ${new[$name]} is not sampled next"
	runs "${old[$name]}" "${since[$name]}" && fail "$name's old server still runs"
done

# A forced restart of a's reaches a alone; without the variable, there is
# no daemon to reach.
status=0
"$build"/send-message "$signature" dbg1 2>"$volume/send.err" || status=$?
[ "$status" -eq 1 ] || fail "send-message without an instance: status $status, not 1"
VARNOCK_INSTANCE=a "$build"/send-message "$signature" dbg1 || fail "send-message to a failed"
wait_for 10 at_least 2 '^net_server rotated$' "${outs[a]}" || fail "a: no forced rotation"
newer=$(wait_for 10 started a "${new[a]}") || fail "a's Netscript started no server after the forced rotation"
wait_for 10 at_least 1 "^Team: $newer$" "${outs[a]}" || fail "a's newest server is not sampled"
runs "${new[b]}" || fail "b's server ended with a's forced rotation"
[ "$(count '^net_server rotated$' "${outs[b]}")" -eq 1 ] || fail "b rotated more than once"
[ "$(sed -n 's/^Team: //p' "${outs[b]}" | sort -u)" = "$(printf '%s\n' "${old[b]}" "${new[b]}" | sort)" ] \
	|| fail "b sampled another than its servers"

# The system log tells the two apart; nothing is logged without an
# instance.
for name in a b; do
	rotations=$(count '^net_server rotated$' "${outs[$name]}")
	wait_for 5 at_least "$rotations" "NOTICE Varnock@$name\[${daemons[$name]}\]: Varnock: net_server rotated$" "$log" \
		|| fail "$name's rotations are not in the system log as Varnock@$name"
done
[ "$(count ' Varnock\[' "$log")" -eq 0 ] || fail "an entry without an instance"

# A second daemon of a says which team runs a.
status=0
VARNOCK_INSTANCE=a timeout 10 "$varnock" 30 >"$volume/third.out" 2>"$volume/third.err" || status=$?
[ "$status" -eq 0 ] || fail "the second daemon of a: status $status, not 0"
[ "$(cat "$volume/third.err")" = "Varnock: already running as team ${daemons[a]}" ] \
	|| fail "the second daemon of a said $(cat "$volume/third.err")"

for name in a b; do
	kill -TERM "${daemons[$name]}"
	status=0
	wait "${daemons[$name]}" || status=$?
	[ "$status" -eq 0 ] || fail "$name's Varnock ended with status $status"
	unset "daemons[$name]"
	[ ! -s "${errs[$name]}" ] || fail "$name's standard error is not empty"
done
echo "1 passed, 0 failed"
