# Shared by the tests of a wall clock that is set: the daemon alone sees a
# clock that libfaketime moves by the offset in $clock, which a test
# rewrites while the daemon runs ("+120", "-120"); the boot clock and file
# times stay the host's, and the host's clock is never set. Usage, after
# lib.sh: . clock_lib.sh
faketime_library=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -r "$faketime_library" ] || { echo "libfaketime is missing; skipped"; exit 77; }
clock="$volume"/clock

# set_clock OFFSET: the daemon's wall clock is OFFSET seconds off the
# host's from its next reading on.
set_clock() {
	echo "$1" >"$clock.new"
	mv "$clock.new" "$clock"
}

# start_daemon_clocked ARGS...: start_daemon, on the clock of $clock. A
# sanitizer's runtime then does not come first among the libraries, which
# it allows when told.
start_daemon_clocked() {
	LD_PRELOAD="$faketime_library" FAKETIME_TIMESTAMP_FILE="$clock" \
		FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 \
		ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
		"$varnock" "$@" >"$out" 2>"$err" &
	daemon=$!
	wait_for 5 port_team "$signature" >/dev/null || fail "Varnock did not register"
}

# Netscript starts the server without the daemon's clock.
cat >"$volume"/beos/system/boot/Netscript <<'SCRIPT'
#!/bin/sh
boot="$BEOS_BOOT_VOLUME"
env -u LD_PRELOAD "$boot/beos/system/servers/net_server" "$boot/run/net_server.pid" </dev/null >/dev/null 2>&1
exit 0
SCRIPT
