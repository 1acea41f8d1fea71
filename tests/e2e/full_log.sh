#!/usr/bin/env bash
# A system log that cannot be written, its disk full, is said once with the
# reason however many entries are lost, and once more when it can be
# written again, which the next entry then is. Root only: the log's folder
# is a small tmpfs, mounted in a mount namespace of the test's own.
[ "$(id -u)" -eq 0 ] || { echo "needs root to mount a file system; skipped"; exit 77; }
if [ -z "${VARNOCK_OWN_MOUNTS:-}" ]; then
	unshare -m true 2>/dev/null || { echo "needs mount namespaces; skipped"; exit 77; }
	exec env VARNOCK_OWN_MOUNTS=1 unshare -m --propagation private bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh" "$1"
mount -t tmpfs -o size=64k,mode=0755 varnock-log "$volume"/var/log \
	|| { echo "cannot mount a tmpfs; skipped"; exit 77; }
trap 'umount -l "$volume"/var/log 2>/dev/null || true; cleanup' EXIT
dd if=/dev/zero of="$volume"/var/log/filler bs=4k 2>/dev/null || true

lost="platform: the system log $volume/var/log/syslog cannot be written: No space left on device; entries are lost until it can"
again="platform: the system log $volume/var/log/syslog can be written again"
rotations() {
	count '^net_server rotated$' "$out"
}
# rotate N: forces the Nth rotation and waits for it and the new server.
rotate() {
	"$build"/send-message "$signature" dbg1 || fail "send-message failed"
	wait_for 10 at_least "$1" '^net_server rotated$' "$out" || fail "no rotation $1"
	wait_for 5 port_team application/x-vnd.Be-NETS >/dev/null || fail "no net_server after rotation $1"
}
logged() {
	count 'Varnock: net_server rotated$' "$log"
}

echo "--grow 0" > "$volume"/beos/etc/net_server_args
start_net_server --grow 0 >/dev/null
start_daemon 1000
for n in 1 2 3; do
	rotate $n
done
[ "$(logged)" -eq 0 ] || fail "a rotation reached the full log"
[ "$(cat "$err")" = "$lost" ] || fail "the lost entries are not said once, with the reason"

rm "$volume"/var/log/filler
rotate 4
wait_for 5 at_least 1 'Varnock: net_server rotated$' "$log" || fail "the log is not written again"
[ "$(logged)" -eq 1 ] || fail "$(logged) rotations in the log, not 1"
[ "$(printf '%s\n%s' "$lost" "$again")" = "$(cat "$err")" ] \
	|| fail "the log written again is not said once"
echo "1 passed, 0 failed"
