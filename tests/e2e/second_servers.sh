#!/usr/bin/env bash
# Hundreds of copies of the table's program beside the one watched: the
# platform says the first second server once, with its pid and command,
# and counts the others; the core is told of one second server at a time
# and warns of it; the daemon holds no descriptor for the copies, and a
# forced restart still goes through.
. "$(dirname "$0")/lib.sh" "$1"

readonly kCopies=300
program=$volume/beos/bin/foreign_net_server
cp "$(command -v sleep)" "$program"
echo "application/x-vnd.Be-NETS $program" > "$volume"/beos/etc/app_signatures
cat > "$volume"/beos/system/boot/Netscript <<SCRIPT
#!/bin/sh
$program 600 </dev/null >/dev/null 2>&1 &
SCRIPT

"$program" 600 &
first=$!
start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"
copies=()
for ((i = 0; i < kCopies; i++)); do
	"$program" 600 &
	copies+=("$!")
done
# Their kill at the end is not this shell's to report.
disown "${copies[@]}"

# Every event before the request is handled before it is served.
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 30 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
warning='^Varnock: warning - second instance of net_server launched\.$'
# Once the watched one has quit, the oldest copy takes its place among the
# two announced: the core warns of it too, unless the restart's lookup
# named it first. The report after the restart comes after that notice.
rotated=$(rotated_at "$out")
wait_for 10 has_line $((rotated + 1)) "$out" || fail "no report after the restart"

said=$(grep '^platform: ' "$err" || true)
[ "$(grep -c . <<<"$said")" -eq 1 ] || fail "platform lines: $said"
# A copy caught in its exec has no arguments yet: its program names it.
pattern="^platform: pid ([0-9]+) \\($program( 600)?\\), user $(id -un), is a second instance of application/x-vnd\\.Be-NETS \\($program\\); not watched\$"
[[ $said =~ $pattern ]] || fail "the platform line differs: $said"
[[ " ${copies[*]} " == *" ${BASH_REMATCH[1]} "* ]] || fail "pid ${BASH_REMATCH[1]} is no copy"
warned=$(count "$warning" "$err")
[ "$warned" -ge 1 ] && [ "$warned" -le 2 ] || fail "the core warned $warned times"
[ "$(count 'second instance of net_server launched and disregarded' "$log")" -eq "$warned" ] \
	|| fail "the system log holds another count of warnings"
[ "$(wc -l < "$err")" -eq $((1 + 3 * warned)) ] || fail "standard error holds more"
[ "$(line 1 "$out")" = "Team: $first" ] || fail "the first copy is not the one tracked"

# Descriptors for what is followed, not for each copy.
held=$(ls /proc/"$daemon"/fd | wc -l)
[ "$held" -lt 50 ] || fail "the daemon holds $held descriptors"
for pid in "${copies[@]}"; do
	kill -0 "$pid" 2>/dev/null || fail "copy $pid was touched"
done
kill "${copies[@]}"
echo "1 passed, 0 failed"
