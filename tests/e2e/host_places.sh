#!/usr/bin/env bash
# With no boot volume set, the platform works in the host's own places: the
# signature table and Netscript in /etc/varnock, root's ports in
# /run/varnock (mode 0755), a user's in $XDG_RUNTIME_DIR/varnock (0700),
# an instance's below each, the host's system log, and nothing in /boot. Users and root no longer see
# each other's applications, and a user without XDG_RUNTIME_DIR cannot
# start. The test runs in a mount namespace of its own, where /etc and /dev
# are overlays whose changes land in a temporary folder, and /run and /boot
# are empty: the host's own are never touched.
if [ "${2:-}" != --inside ]; then
	[ "$(id -u)" -eq 0 ] || { echo "needs root for a mount namespace; skipped"; exit 77; }
	unshare -m true 2>/dev/null || { echo "no mount namespaces here; skipped"; exit 77; }
	exec unshare -m --propagation private bash "$0" "$1" --inside
fi
. "$(dirname "$0")/lib.sh" "$1"
unset BEOS_BOOT_VOLUME
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

# overlay FOLDER: what is written in the folder lands in the volume.
overlay() {
	local name=${1//\//}
	mkdir "$volume/$name-upper" "$volume/$name-work"
	mount -t overlay overlay -o "lowerdir=$1,upperdir=$volume/$name-upper,workdir=$volume/$name-work" "$1"
}
if ! overlay /etc || ! overlay /dev || ! mount -t tmpfs -o mode=755 tmpfs /run \
		|| { [ -d /boot ] && ! mount -t tmpfs -o mode=755 tmpfs /boot; }; then
	echo "cannot lay stand-ins over /etc, /dev, /run and /boot here; skipped"
	exit 77
fi

# The system log: a sink in place of /dev/log.
cp "$build"/log-sink "$volume"/beos/bin/
rm -f /dev/log
("$volume"/beos/bin/log-sink /dev/log >"$volume/syslog" 2>&1 &)
wait_for 5 grep -q '^ready ' "$volume/syslog" || fail "log-sink: $(cat "$volume/syslog")"
log="$volume/syslog"

# The programs, where nobody can run them too.
cp "$build"/Varnock "$build"/send-message "$volume"/beos/bin/
cp "$(command -v sleep)" "$volume"/beos/bin/foreign_net_server
varnock="$volume"/beos/bin/Varnock
send="$volume"/beos/bin/send-message
status=0
"${as_nobody[@]}" "$send" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || { echo "nobody cannot run $send here; skipped"; exit 77; }

# Root's daemon: the foreign net_server named by /etc/varnock's table is
# followed; a forced restart runs /etc/varnock/Netscript, whose stand-in
# registers in /run/varnock like the daemon.
# Whatever the host keeps there (its own table, an instance's) is hidden:
# the overlay keeps the removal.
rm -rf /etc/varnock
mkdir -m 755 /etc/varnock
echo "application/x-vnd.Be-NETS $volume/beos/bin/foreign_net_server" > /etc/varnock/app_signatures
cat > /etc/varnock/Netscript <<SCRIPT
#!/bin/sh
"$volume"/beos/system/servers/net_server --grow 0 </dev/null >/dev/null 2>&1 &
SCRIPT
chmod 755 /etc/varnock/Netscript
"$volume"/beos/bin/foreign_net_server 600 &
foreign=$!
ports=/run/varnock
start_daemon 1000
[ "$(stat -c %a:%U /run/varnock)" = 755:root ] || fail "/run/varnock is $(stat -c %a:%U /run/varnock)"
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"
[ "$(line 1 "$out")" = "Team: $foreign" ] || fail "the table's net_server is not followed"

# A user does not see root's applications.
xdg="$volume/xdg"
mkdir -m 700 "$xdg"
chown nobody:nogroup "$xdg"
status=0
"${as_nobody[@]}" env XDG_RUNTIME_DIR="$xdg" "$send" "$signature" dbg1 2>"$volume/send.err" || status=$?
[ "$status" -eq 1 ] || fail "nobody's send-message reached root's daemon ($status)"

"$send" "$signature" dbg1 || fail "send-message failed"
wait_for 10 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
rotated=$(rotated_at "$out")
wait_for 10 has_line $((rotated + 1)) "$out" || fail "no report after the restart"
new=$(port_team application/x-vnd.Be-NETS) || fail "Netscript's net_server has no port in /run/varnock"
[ "$(reports_before "$rotated" "$out")" = "Team: $foreign" ] || fail "another team was sampled before the rotation"
[ "$(line $((rotated + 1)) "$out")" = "Team: $new" ] || fail "the new net_server is not sampled next"
wait_for 5 at_least 1 '^<13>.* Varnock: Varnock: net_server rotated$' "$log" \
	|| fail "the rotation is not in the system log"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""
[ ! -s "$err" ] || fail "standard error is not empty"

# An instance of root's: a table, a Netscript and a port folder of its
# own, below the host's, and its entries in the host's log as Varnock@web.
# Its folder in /etc goes again once it is done with.
mkdir -m 755 /etc/varnock/web
echo "application/x-vnd.Be-NETS $volume/beos/bin/foreign_net_server" > /etc/varnock/web/app_signatures
install -m 755 /etc/varnock/Netscript /etc/varnock/web/Netscript
"$volume"/beos/bin/foreign_net_server 600 &
foreign=$!
export VARNOCK_INSTANCE=web
ports=/run/varnock/web
start_daemon 1000
[ "$(stat -c %a:%U /run/varnock/web)" = 755:root ] || fail "/run/varnock/web is $(stat -c %a:%U /run/varnock/web)"
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report of the instance"
[ "$(line 1 "$out")" = "Team: $foreign" ] || fail "the instance's table's net_server is not followed"
status=0
env -u VARNOCK_INSTANCE "$send" "$signature" dbg1 2>"$volume/send.err" || status=$?
[ "$status" -eq 1 ] || fail "send-message without the instance reached it ($status)"
"$send" "$signature" dbg1 || fail "send-message to the instance failed"
wait_for 10 at_least 1 '^net_server rotated$' "$out" || fail "no rotation of the instance"
wait_for 10 port_team application/x-vnd.Be-NETS >/dev/null \
	|| fail "the instance's Netscript's net_server has no port in /run/varnock/web"
wait_for 5 at_least 1 '^<13>.* Varnock@web: Varnock: net_server rotated$' "$log" \
	|| fail "the instance's rotation is not in the system log as Varnock@web"
kill -TERM "$daemon"
wait "$daemon" || fail "the instance's Varnock ended with status $?"
daemon=""
[ ! -s "$err" ] || fail "the instance's standard error is not empty"
unset VARNOCK_INSTANCE
rm -r /etc/varnock/web

# Nobody's daemon: its own folder in its runtime folder, which root's
# send-message does not see and nobody's does.
"${as_nobody[@]}" env XDG_RUNTIME_DIR="$xdg" "$varnock" 1000 >"$out" 2>"$err" &
daemon=$!
ports="$xdg/varnock"
wait_for 5 port_team "$signature" >/dev/null || fail "nobody's Varnock did not register"
[ "$(stat -c %a:%U "$xdg/varnock")" = 700:nobody ] || fail "$xdg/varnock is $(stat -c %a:%U "$xdg/varnock")"
status=0
"$send" "$signature" _QRQ 2>"$volume/send.err" || status=$?
[ "$status" -eq 1 ] || fail "root's send-message reached nobody's daemon ($status)"
"${as_nobody[@]}" env XDG_RUNTIME_DIR="$xdg" "$send" "$signature" _QRQ \
	|| fail "nobody's send-message did not reach nobody's daemon"
wait "$daemon" || fail "nobody's Varnock ended with status $?"
daemon=""

# Without XDG_RUNTIME_DIR a user has no port folder.
status=0
"${as_nobody[@]}" env -u XDG_RUNTIME_DIR "$varnock" 1000 >"$out" 2>"$err" || status=$?
[ "$status" -eq 78 ] || fail "without XDG_RUNTIME_DIR: status $status, not 78"
[ "$(cat "$err")" = "platform: XDG_RUNTIME_DIR is unset or not an absolute path, and a user other than root keeps its port folder there; the application cannot start" ] \
	|| fail "without XDG_RUNTIME_DIR: said $(cat "$err")"

# Nothing was written in /boot, nor in /etc but what the test put there.
[ ! -d /boot ] || [ -z "$(ls -A /boot)" ] || fail "/boot holds $(ls -A /boot)"
[ "$(cd "$volume/etc-upper" && find . | sort | tr '\n' ' ')" = ". ./varnock ./varnock/Netscript ./varnock/app_signatures " ] \
	|| fail "/etc gained $(cd "$volume/etc-upper" && find .)"
echo "1 passed, 0 failed"
