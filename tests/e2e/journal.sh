#!/usr/bin/env bash
# Where the systemd journal runs, a restart and a failed restart each give
# one journal entry, with its MESSAGE_ID and the figures behind it, and
# nothing in syslog; journalctl -x explains each from the catalog. The test
# runs in a mount namespace of its own, as host_places does, with a
# journald of its own on an empty /run and /var/log/journal: the host's
# places and journal are never touched.
if [ "${2:-}" != --inside ]; then
	[ "$(id -u)" -eq 0 ] || { echo "needs root for a mount namespace; skipped"; exit 77; }
	unshare -m true 2>/dev/null || { echo "no mount namespaces here; skipped"; exit 77; }
	exec unshare -m --propagation private bash "$0" "$1" --inside
fi
. "$(dirname "$0")/lib.sh" "$1"
unset BEOS_BOOT_VOLUME
journald=/lib/systemd/systemd-journald
[ -x "$journald" ] && command -v journalctl >/dev/null \
	|| { echo "no systemd-journald or journalctl here; skipped"; exit 77; }

overlay() {
	local name=${1//\//}
	mkdir "$volume/$name-upper" "$volume/$name-work"
	mount -t overlay overlay -o "lowerdir=$1,upperdir=$volume/$name-upper,workdir=$volume/$name-work" "$1"
}
mkdir -p /var/log/journal 2>/dev/null || true
if ! overlay /etc || ! overlay /dev || ! mount -t tmpfs -o mode=755 tmpfs /run \
		|| ! mount -t tmpfs -o mode=755 tmpfs /var/log/journal; then
	echo "cannot lay stand-ins over /etc, /dev, /run and /var/log/journal here; skipped"
	exit 77
fi

# syslog's socket: a sink that must stay silent, the journal taking all.
cp "$build"/log-sink "$volume"/beos/bin/
rm -f /dev/log
("$volume"/beos/bin/log-sink /dev/log >"$volume/syslog" 2>&1 &)
wait_for 5 grep -q '^ready ' "$volume/syslog" || fail "log-sink: $(cat "$volume/syslog")"

mkdir -p /run/systemd/journal
"$journald" >"$volume/journald.log" 2>&1 &
journal=$!
stop_journald() {
	kill "$journal" 2>/dev/null || true
	wait "$journal" 2>/dev/null || true
}
trap 'stop_journald; cleanup' EXIT
if ! wait_for 10 test -S /run/systemd/journal/socket; then
	echo "systemd-journald cannot start here: $(cat "$volume/journald.log"); skipped"
	exit 77
fi

# entry ID: the journal's one entry of Varnock's with this MESSAGE_ID, as
# JSON; fails while there is none.
entry() {
	local found
	found=$(journalctl -o json --no-pager SYSLOG_IDENTIFIER=Varnock \
		MESSAGE_ID="$1" 2>/dev/null) || return 1
	[ -n "$found" ] && echo "$found"
}
# field JSON NAME: the entry's field.
field() {
	python3 -c 'import json, sys; print(json.loads(sys.argv[1]).get(sys.argv[2], "(none)"))' "$1" "$2"
}

# The host may have its own /etc/varnock: the overlay takes what is written.
mkdir -p -m 755 /etc/varnock
echo "application/x-vnd.Be-NETS $volume/beos/system/servers/net_server" > /etc/varnock/app_signatures
# It returns once the new server has registered, so that the daemon finds
# its team as the script ends and the entry names it.
cat > /etc/varnock/Netscript <<SCRIPT
#!/bin/sh
"$volume"/beos/system/servers/net_server --grow 0 </dev/null >/dev/null 2>&1 &
server=\$!
until ls /run/varnock/\$server-* >/dev/null 2>&1; do
	kill -0 \$server || exit 1
	sleep 0.01
done
SCRIPT
chmod 755 /etc/varnock/Netscript
ports=/run/varnock
old=$(start_net_server --grow 0)
start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"

rotated_id=28854c1977ad48969eed88d4b2214af6
failed_id=35a7200d4a2548b0b55de12f40502bc0
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 entry "$rotated_id" >/dev/null || fail "no rotation in the journal: $(journalctl -o json --no-pager)"
new=$(port_team application/x-vnd.Be-NETS) || fail "no new net_server"
json=$(entry "$rotated_id")
ram=$(grep '^RAM area size: ' "$out" | tail -1 | cut -d' ' -f4)
echo "$json" > "$volume/rotated.json"
# field, value
rows=(
	"MESSAGE|Varnock: net_server rotated"
	"PRIORITY|5"
	"SYSLOG_FACILITY|1"
	"SYSLOG_IDENTIFIER|Varnock"
	"VARNOCK_OLD_TEAM|$old"
	"VARNOCK_NEW_TEAM|$new"
	"VARNOCK_RAM_BYTES|$ram"
	"VARNOCK_LIMIT_BYTES|$((1000 << 20))"
	"VARNOCK_REASON|message"
	"VARNOCK_SCRIPT_STATUS|exit 0"
	"_PID|$daemon"
)
for row in "${rows[@]}"; do
	[ "$(field "$json" "${row%%|*}")" = "${row#*|}" ] \
		|| fail "the rotation's ${row%%|*} is $(field "$json" "${row%%|*}"), not ${row#*|}: $json"
done

# A script that fails: the entry of a failed restart, at LOG_ERR.
printf '#!/bin/sh\nexit 3\n' > /etc/varnock/Netscript
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 entry "$failed_id" >/dev/null || fail "no failed restart in the journal"
json=$(entry "$failed_id")
echo "$json" > "$volume/failed.json"
rows=(
	"MESSAGE|Varnock: net_server restart failed: /boot/beos/system/boot/Netscript ended with status 3"
	"PRIORITY|3"
	"VARNOCK_OLD_TEAM|$new"
	"VARNOCK_NEW_TEAM|-1"
	"VARNOCK_REASON|message"
	"VARNOCK_SCRIPT_STATUS|exit 3"
)
for row in "${rows[@]}"; do
	[ "$(field "$json" "${row%%|*}")" = "${row#*|}" ] \
		|| fail "the failed restart's ${row%%|*} is $(field "$json" "${row%%|*}"), not ${row#*|}: $json"
done
[ "$(journalctl -o json --no-pager SYSLOG_IDENTIFIER=Varnock | wc -l)" -eq 2 ] \
	|| fail "the journal holds other entries of Varnock's: $(journalctl -o json --no-pager SYSLOG_IDENTIFIER=Varnock)"
grep -q 'Varnock' "$volume/syslog" && fail "syslog got an entry too: $(cat "$volume/syslog")"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""
grep -q 'net_server restart failed' "$err" || fail "the failure is not on standard error"

# The catalog, from a database made in a scratch root, explains both with
# their figures. journalctl -x reads the database at its fixed place, where
# the scratch root's is laid in this namespace.
root="$volume/root"
mkdir -p "$root/usr/lib/systemd/catalog" /var/lib/systemd/catalog
cp "$(dirname "$0")/../../examples/journal/varnock.catalog" "$root/usr/lib/systemd/catalog/"
journalctl --update-catalog --root "$root" || fail "the catalog is refused"
mount --bind "$root/var/lib/systemd/catalog" /var/lib/systemd/catalog \
	|| fail "cannot lay the scratch root's catalog over /var/lib/systemd/catalog"
explained=$(journalctl -x --no-pager SYSLOG_IDENTIFIER=Varnock)
for text in "Subject: Varnock restarted its server (message)" \
		"pid $old, was" "exit 0, and the server now runs as pid $new" \
		"Subject: Varnock could not restart its server" "pid $new, has" \
		"exit 3 (\"exit N\""; do
	grep -qF -- "$text" <<<"$explained" || fail "journalctl -x does not say \"$text\": $explained"
done
echo "1 passed, 0 failed"
