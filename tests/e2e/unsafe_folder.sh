#!/usr/bin/env bash
# A port folder that another user owns, or that others may write to without
# the sticky bit, keeps the daemon from starting: status 78, one line on
# standard error, nothing on standard output, the folder left as it was and
# empty. A root folder that is sticky or not writable by others is used, and
# a missing one is made sticky and writable by all.
. "$(dirname "$0")/lib.sh" "$1"

[ "$(id -u)" -eq 0 ] || { echo "needs root to give folders to nobody; skipped"; exit 77; }
run="$volume"/var/run

# other_members GROUP: the users besides root in the group, as the daemon
# reads /etc/passwd and /etc/group: those whose primary group it is, then
# those listed for it.
other_members() {
	local gid
	gid=$(awk -F: -v name="$1" '$1 == name { print $3; exit }' /etc/group)
	{
		awk -F: -v gid="$gid" '$4 == gid && $3 != 0 { print $1 }' /etc/passwd
		awk -F: -v gid="$gid" '$3 == gid { n = split($4, m, ","); for (i = 1; i <= n; i++) if (m[i] != "root") print m[i] }' /etc/group
	} | awk '!seen[$0]++' | paste -sd, | sed 's/,/, /g'
}

# owner[:group] mode: what the daemon says, or "started"
cases=(
	"nobody 0755|belongs to another user (uid 65534)"
	"nobody 1777|belongs to another user (uid 65534)"
	"root 0777|is writable by others without the sticky bit (mode 0777)"
	"root:nogroup 0775|is writable by its group nogroup without the sticky bit (mode 0775), which has other members than root: $(other_members nogroup)"
	"root 1777|started"
	"root 0755|started"
	"missing|started"
)
for case in "${cases[@]}"; do
	folder=${case%%|*}
	expected=${case#*|}
	rm -rf "$run"
	if [ "$folder" != missing ]; then
		read -r owner mode <<<"$folder"
		mkdir "$run"
		chown "$owner" "$run"
		chmod "$mode" "$run"
	fi
	before=$(stat -c '%U %a' "$run" 2>/dev/null || echo missing)

	if [ "$expected" = started ]; then
		start_daemon 1000
		[ ! -s "$err" ] || fail "$folder: standard error is not empty"
		kill -TERM "$daemon"
		wait "$daemon" || fail "$folder: Varnock ended with status $?"
		daemon=""
		after=$(stat -c '%U %a' "$run")
		if [ "$folder" = missing ]; then
			[ "$after" = "root 1777" ] || fail "made with $after"
		else
			[ "$after" = "$before" ] || fail "$folder: became $after"
		fi
		continue
	fi

	status=0
	timeout 10 "$build"/Varnock 1000 >"$out" 2>"$err" || status=$?
	[ "$status" -eq 78 ] || fail "$folder: status $status"
	[ "$(cat "$err"; echo x)" = "platform: the port folder $run $expected; the application cannot start"$'\n'x ] \
		|| fail "$folder: standard error differs"
	[ ! -s "$out" ] || fail "$folder: standard output is not empty"
	[ -z "$(ls -A "$run")" ] || fail "$folder: files left in the port folder"
	[ "$(stat -c '%U %a' "$run")" = "$before" ] || fail "$folder: the folder was changed"
done
echo "1 passed, 0 failed"
