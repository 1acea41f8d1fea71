#!/usr/bin/env bash
# varnock-plot on a real run: the daemon's output piped through it, with a
# net_server stand-in above the limit from the start, so that each sample
# restarts it. The lines pass on unchanged, the picture is whole, it has a
# series per team sampled and a restart mark per rotation, and the capture
# written meanwhile draws the same, with the log or without.
. "$(dirname "$0")/../e2e/lib.sh" "$1"
check_picture=$(dirname "$0")/picture_check.py
plot_err="$volume/plot.err"

echo "--start 30 --grow 4 --every 500 --cap 200" > "$volume"/beos/etc/net_server_args
"$volume"/beos/system/boot/Netscript
wait_for 5 port_team application/x-vnd.Be-NETS >/dev/null || fail "no net_server"

exec {plot}> >(exec "$build"/varnock-plot --limit 24 --log "$log" \
	--out "$volume"/mem.svg --data "$volume"/mem.data \
	--capture "$volume"/capture >"$out" 2>"$plot_err")
plotter=$!
"$build"/Varnock 24 >&"$plot" {plot}>&- 2>"$err" &
daemon=$!
exec {plot}>&-
wait_for 5 port_team "$signature" >/dev/null || fail "Varnock did not register"
wait_for 30 at_least 2 '^net_server rotated$' "$out" || fail "no second rotation"
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""
wait "$plotter" || fail "varnock-plot ended with status $?: $(cat "$plot_err")"

# Whatever else the plotting library says (such as building its font cache
# on a first run), the tool itself says nothing.
! grep -q -e '^varnock-plot:' -e Traceback "$plot_err" || fail "$(cat "$plot_err")"
cut -d ' ' -f 2- "$volume"/capture | cmp -s - "$out" \
	|| fail "the lines passed on are not those captured"
/usr/bin/python3 "$check_picture" "$volume"/mem.svg || fail "not a whole SVG"

teams=$(sed -n 's/^Team: //p' "$out" | sort -u)
[ "$(sed -n 's/^series //p' "$volume"/mem.data | sort)" = "$teams" ] \
	|| fail "not one series per team: $(cat "$volume"/mem.data)"
rotations=$(count '^net_server rotated$' "$out")
[ "$(count 'NOTICE Varnock\[[0-9]*\]: Varnock: net_server rotated$' "$log")" \
	-eq "$rotations" ] || fail "the log's rotations are not the output's"
[ "$(count '^restart ' "$volume"/mem.data)" -eq "$rotations" ] \
	|| fail "not a restart mark per rotation: $(cat "$volume"/mem.data)"

# The capture drawn later gives the same numbers.
"$build"/varnock-plot --limit 24 --log "$log" --out "$volume"/later.png \
	--data "$volume"/later.data "$volume"/capture 2>"$plot_err" \
	|| fail "drawing the capture: $(cat "$plot_err")"
/usr/bin/python3 "$check_picture" "$volume"/later.png || fail "not a whole PNG"
cmp -s "$volume"/mem.data "$volume"/later.data \
	|| fail "the capture draws other numbers: $(diff "$volume"/mem.data "$volume"/later.data)"

# Without the log, the rotation lines alone give the same restarts.
"$build"/varnock-plot --limit 24 --out "$volume"/alone.svg \
	--data "$volume"/alone.data "$volume"/capture 2>"$plot_err" \
	|| fail "drawing the capture without the log: $(cat "$plot_err")"
cmp -s "$volume"/mem.data "$volume"/alone.data \
	|| fail "without the log, other numbers: $(diff "$volume"/mem.data "$volume"/alone.data)"
echo "1 passed, 0 failed"
