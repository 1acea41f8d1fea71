#!/usr/bin/env bash
# The installed units, the plain one and the template of an
# instance, name the installed daemon and pass systemd-analyze verify
# without a word, the template as an instance of its own. Skipped without systemd-analyze,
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
units="$prefix/lib/systemd/system"
# Each unit's file, the name it is verified as, and its folder in
# /etc/varnock, where its limit is.
for unit in varnock.service::/etc/varnock varnock@.service:varnock@redis.service:/etc/varnock/%i; do
	IFS=: read -r name verified folder <<<"$unit"
	file="$units/$name"
	unit=${verified:-$name}
	grep -qx "ExecStart=$prefix/bin/Varnock \${VARNOCK_LIMIT}" "$file" \
		|| fail "$file does not start the installed daemon: $(grep ExecStart "$file")"
	# The limit from the unit's own folder, or 80: the file's line comes
	# after the default, and overrides it.
	[ "$(grep -E '^(Environment=VARNOCK_LIMIT|EnvironmentFile)=' "$file")" = \
		"Environment=VARNOCK_LIMIT=80
EnvironmentFile=-$folder/limit" ] || fail "$file does not take its limit from $folder/limit"
	# The unit's documentation, man:Varnock(8), is looked up too.
	status=0
	said=$(MANPATH="$prefix/share/man" systemd-analyze verify "$units/$unit" 2>&1) || status=$?
	[ "$status" -eq 0 ] && [ -z "$said" ] || fail "systemd-analyze verify $unit (status $status): $said"
done
# The template's instance is the daemon's.
grep -qx "Environment=VARNOCK_INSTANCE=%i" "$units/varnock@.service" \
	|| fail "the template does not name its instance"
echo "1 passed, 0 failed"
