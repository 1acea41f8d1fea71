#!/usr/bin/env bash
# The metrics folder and file under faults: a folder that is a link, that
# another user owns or that others may write is said in one line and
# nothing is written in it; a file that cannot be written (the disk full)
# is said in one line and removed until it can be written again, which is
# said too; a second daemon of the same instance leaves the first's file
# alone. Through it all the daemon goes on sampling. The disk is a small
# file system in a mount namespace of the test's own.
if [ "${2:-}" != --inside ]; then
	[ "$(id -u)" -eq 0 ] || { echo "needs root for other users' folders and a mount namespace; skipped"; exit 77; }
	unshare -m true 2>/dev/null || { echo "no mount namespaces here; skipped"; exit 77; }
	exec unshare -m --propagation private bash "$0" "$1" --inside
fi
. "$(dirname "$0")/lib.sh" "$1"
metrics="$volume/var/metrics"
file="$metrics/varnock.prom"
server=$(start_net_server --grow 0)

# reports N: the daemon has printed N reports or more.
reports() {
	at_least "$1" '^Team: ' "$out"
}

# folder: how it is laid, then the line the daemon says.
cases=(
	"link|platform: the metrics folder $metrics is a symbolic link; no metrics are written"
	"nobody 0755|platform: the metrics folder $metrics belongs to another user (uid 65534); no metrics are written"
	"root 0777|platform: the metrics folder $metrics is writable by others without the sticky bit (mode 0777); no metrics are written"
	"root 1777|platform: the metrics folder $metrics may be written by others than its owner; no metrics are written"
)
for case in "${cases[@]}"; do
	folder=${case%%|*}
	expected=${case#*|}
	rm -rf "$metrics" "$volume/elsewhere"
	mkdir -m 755 "$volume/elsewhere"
	if [ "$folder" = link ]; then
		ln -s "$volume/elsewhere" "$metrics"
	else
		read -r owner mode <<<"$folder"
		mkdir "$metrics"
		chown "$owner" "$metrics"
		chmod "$mode" "$metrics"
	fi
	start_daemon 1000
	# Said at start: a report after it is the daemon sampling on.
	wait_for 15 reports 1 || fail "$folder: the daemon stopped sampling"
	[ "$(cat "$err")" = "$expected" ] || fail "$folder: said $(cat "$err")"
	written=$(find "$volume/elsewhere" "$metrics/" -mindepth 1)
	[ -z "$written" ] || fail "$folder: a file was written: $written"
	kill -TERM "$daemon"
	wait "$daemon" || fail "$folder: Varnock ended with status $?"
	daemon=""
	rm -rf "$metrics"
done

# The disk full: a file system of 64 KiB, filled but for less than a file.
mkdir -m 755 "$metrics"
mount -t tmpfs -o size=64k,mode=755 tmpfs "$metrics" \
	|| { echo "cannot mount a small file system here; skipped"; exit 77; }
# The daemon ends before the file system goes, and that before the volume.
unmount_and_clean() {
	if [ -n "$daemon" ]; then
		kill -9 "$daemon" 2>/dev/null || true
		{ wait "$daemon"; } 2>/dev/null || true
		daemon=""
	fi
	umount "$metrics" 2>/dev/null || true
	cleanup
}
trap unmount_and_clean EXIT
start_daemon 1000
wait_for 10 test -s "$file" || fail "no metrics file"
dd if=/dev/zero of="$metrics/.filler" bs=1k 2>/dev/null || true
# The old file goes as the write fails (nobody reads it as current), which
# gives back its room: the filler takes that too, long before the next
# sample.
wait_for 10 test ! -e "$file" || fail "the old file is still there to be read as current"
dd if=/dev/zero of="$metrics/.filler" bs=1k oflag=append conv=notrunc 2>/dev/null || true
full="platform: the metrics file $file cannot be written: No space left on device; it is removed until it can"
said() {
	grep -qxF -- "$1" "$err"
}
wait_for 10 said "$full" || fail "the full disk is not said: $(cat "$err")"
sampled=$(count '^Team: ' "$out")
wait_for 15 reports $((sampled + 2)) || fail "the daemon stopped sampling on a full disk"
[ "$(cat "$err")" = "$full" ] || fail "the full disk is said more than once: $(cat "$err")"
[ -z "$(ls -A "$metrics" | grep -v '^\.filler$')" ] || fail "left behind: $(ls -A "$metrics")"
rm "$metrics/.filler"
again="platform: the metrics file $file can be written again"
wait_for 10 said "$again" || fail "the file written again is not said: $(cat "$err")"
wait_for 10 test -s "$file" || fail "no metrics file once there is room"
"$build"/varnock-status >"$volume/status" || fail "varnock-status: $(cat "$volume/status")"

# A second daemon of the same instance says it runs already, and the
# first's file stays, still the first's.
first=$daemon
second_err="$volume/second.err"
status=0
"$build"/Varnock 1000 >/dev/null 2>"$second_err" || status=$?
[ "$status" -eq 0 ] || fail "the second daemon ended with status $status"
[ "$(cat "$second_err")" = "Varnock: already running as team $first" ] || fail "the second daemon said $(cat "$second_err")"
[ -s "$file" ] || fail "the second daemon removed the first's file"
grep -qx "varnock_daemon_pid $first" "$file" || fail "the file is not the first daemon's: $(cat "$file")"
sampled=$(count '^Team: ' "$out")
wait_for 15 reports $((sampled + 1)) || fail "the first daemon stopped sampling"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""
[ ! -e "$file" ] || fail "the file outlives the daemon"
kill -0 "$server" || fail "the server was touched"
echo "1 passed, 0 failed"
