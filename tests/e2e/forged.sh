#!/usr/bin/env bash
# What user nobody plants in the port folder moves a root daemon to act on
# nothing: not a plain file, a socket of nobody's or a link named as a root
# process's port, not nobody's own net_server, not a flood of names; and
# send-message reaches the daemon, not nobody's impostor of it.
. "$(dirname "$0")/lib.sh" "$1"

need_nobody
install_forge

run="$volume"/var/run
mkdir -p "$run"
chmod 1777 "$run"
echo "--grow 0" > "$volume"/beos/etc/net_server_args

# port_name PID SIGNATURE: a name of a port of PID's, with a nonce of the
# forger's choosing.
port_name() {
	echo "$1-$(start_time "$1")-0123456789abcdef-${2//\//%2F}"
}

# forge_held root|nobody TAG ARGS...: runs forge in the background; prints
# its pid once it holds its socket.
forge_held() {
	local user=$1 tag=$2
	shift 2
	local as=()
	[ "$user" = nobody ] && as=("${as_nobody[@]}")
	"${as[@]}" "$forge" "$@" </dev/null >"$volume/$tag.forge" 2>&1 &
	local pid=$!
	wait_for 5 grep -q '^ready ' "$volume/$tag.forge" || fail "forge $tag: $(cat "$volume/$tag.forge")"
	echo "$pid"
}

# Root processes that no forgery may turn the daemon on: copies of sleep,
# and two that hold a socket outside the port folder.
cp "$(command -v sleep)" "$volume"/beos/bin/innocent
innocent() {
	"$volume"/beos/bin/innocent 600 </dev/null >/dev/null 2>&1 &
	echo $!
}
plain_named=$(innocent)
socket_named=$(innocent)
flood_named=$(innocent)
holder_netserver=$(forge_held root holder1 socket "$volume/holder1.sock")
holder_varnock=$(forge_held root holder2 socket "$volume/holder2.sock")

# Before the daemon starts, so that they started first: nobody's impostor of
# the daemon, and nobody's own net_server.
impostor=$(forge_held nobody impostor port "$run" "$signature")
nobody_netserver=$(forge_held nobody netserver port "$run" application/x-vnd.Be-NETS)

start_daemon 1000
# start_daemon is satisfied by the impostor's port: wait for the daemon's.
wait_for 5 registered "$daemon" || fail "Varnock did not register"
own_port=$(cd "$run" && echo "$daemon"-*)
# The forged names are spelt as real ones are.
[[ "$own_port" =~ ^$daemon-$(start_time "$daemon")-[0-9a-f]{16}-application%2Fx-vnd.oltrane.Varnock$ ]] \
	|| fail "the daemon's port is named $own_port"

# While it runs: names of root processes' ports, and a flood.
readonly netserver=application/x-vnd.Be-NETS
"${as_nobody[@]}" touch "$run/$(port_name "$plain_named" $netserver)" || fail "cannot plant a plain file"
socket_holder=$(forge_held nobody socket socket "$run/$(port_name "$socket_named" $netserver)")
"${as_nobody[@]}" ln -s "$run/$own_port" "$run/$(port_name "$daemon" $netserver)" \
	&& "${as_nobody[@]}" ln -s "$volume/holder1.sock" "$run/$(port_name "$holder_netserver" $netserver)" \
	&& "${as_nobody[@]}" ln -s "$volume/holder2.sock" "$run/$(port_name "$holder_varnock" "$signature")" \
	|| fail "cannot plant a link"
"${as_nobody[@]}" "$forge" flood "$run" "$(port_name "$flood_named" $netserver)" 3000 || fail "the flood failed"

# Notices are handled in order: once the real net_server is reported, every
# forgery before it has been seen to.
old=$(start_net_server --grow 0)
wait_for 10 at_least 1 "^Team: $old$" "$out" || fail "the real net_server is not reported"
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 at_least 1 '^net_server rotated$' "$out" || fail "dbg1 did not reach the daemon"

# The stand-in that Netscript started, once it has its port.
new_net_server() {
	local pid
	for pid in $(pgrep -f "^$volume/beos/system/servers/net_server( |$)"); do
		[ "$pid" != "$old" ] && registered "$pid" && { echo "$pid"; return 0; }
	done
	return 1
}
wait_for 5 new_net_server >/dev/null || fail "no new net_server"
new=$(new_net_server)
rotated=$(rotated_at "$out")
wait_for 10 has_line $((rotated + 1)) "$out" || fail "no report after the rotation"
[ "$(line $((rotated + 1)) "$out")" = "Team: $new" ] || fail "the new net_server is not sampled next"

for pid in "$plain_named" "$socket_named" "$flood_named" "$holder_netserver" \
		"$holder_varnock" "$impostor" "$nobody_netserver" "$socket_holder"; do
	kill -0 "$pid" || fail "process $pid was stopped"
done
grep '^Team: ' "$out" | grep -v -x -e "Team: $old" -e "Team: $new" \
	&& fail "a report names another team"
[ ! -s "$err" ] || fail "standard error is not empty"
[ "$(wc -l < "$log")" -eq 1 ] || fail "not exactly one system log entry"
[ "$(count "NOTICE Varnock\[$daemon\]: Varnock: net_server rotated$" "$log")" -eq 1 ] \
	|| fail "the rotation is not in the system log"
echo "1 passed, 0 failed"
