#!/usr/bin/env bash
# A net_server not built on the platform, known through the signature
# table: it is sampled, told to quit with SIGTERM when a rotation is
# forced, and replaced.
. "$(dirname "$0")/lib.sh" "$1"

cp "$(command -v sleep)" "$volume"/beos/bin/foreign_net_server
cat > "$volume"/beos/etc/app_signatures <<TABLE
# programs not built on this platform
application/x-vnd.Be-NETS $volume/beos/bin/foreign_net_server
TABLE
echo "--grow 0" > "$volume"/beos/etc/net_server_args

"$volume"/beos/bin/foreign_net_server 600 &
foreign=$!
start_daemon 1000
wait_for 10 at_least 1 '^Team: ' "$out" || fail "no report"
"$build"/send-message "$signature" dbg1 || fail "send-message failed"

wait_for 10 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
rotated=$(rotated_at "$out")
wait_for 10 has_line $((rotated + 1)) "$out" || fail "no second report"
new=$(port_team application/x-vnd.Be-NETS) || fail "no new net_server"
[ "$(reports_before "$rotated" "$out")" = "Team: $foreign" ] || fail "the foreign net_server is not tracked"
[ "$(line $((rotated + 1)) "$out")" = "Team: $new" ] || fail "the new net_server is not sampled next"
status=0
wait "$foreign" || status=$?
[ "$status" -eq $((128 + 15)) ] || fail "the foreign net_server did not end by SIGTERM ($status)"
echo "1 passed, 0 failed"
