#!/usr/bin/env bash
# The installed example unit names the installed daemon and passes
# systemd-analyze verify without a word. Skipped without systemd-analyze,
# or where it cannot verify even a plain unit.
set -euo pipefail
command -v systemd-analyze >/dev/null || { echo "no systemd-analyze; skipped"; exit 77; }
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnock-unit.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
	echo "FAIL: $*" >&2
	echo "0 passed, 1 failed" >&2
	exit 1
}

printf '[Service]\nExecStart=/bin/true\n' > "$scratch/plain.service"
said=$(systemd-analyze verify "$scratch/plain.service" 2>&1) && [ -z "$said" ] \
	|| { echo "systemd-analyze cannot verify units here ($said); skipped"; exit 77; }

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 \
	|| fail "the install failed: $(cat "$scratch/install.log")"
unit="$prefix/share/doc/Varnock/examples/varnock.service"
grep -qx "ExecStart=$prefix/bin/Varnock 80" "$unit" \
	|| fail "the unit does not start the installed daemon: $(grep ExecStart "$unit")"
# The unit's documentation, man:Varnock(1), is looked up too.
status=0
said=$(MANPATH="$prefix/share/man" systemd-analyze verify "$unit" 2>&1) || status=$?
[ "$status" -eq 0 ] && [ -z "$said" ] || fail "systemd-analyze verify (status $status): $said"
echo "1 passed, 0 failed"
