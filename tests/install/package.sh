#!/usr/bin/env bash
# cpack -G DEB in the build makes varnock_VERSION_ARCH.deb, the version the
# daemon's resources carry. Its control data names the libraries the
# programs link; it holds what the install puts in place under /usr, the
# manual pages and changelog compressed, the units where systemd looks for
# a package's and the examples as documentation, nothing in /etc; its
# programs are stripped, the daemon with its resources; lintian finds no
# error in it; it installs into a scratch root and its purge leaves the
# root as it was. A sanitizer build's package is packed the same, its
# programs needing the sanitizers' libraries. Skipped without dpkg's tools
# or lintian.
set -uo pipefail
for tool in dpkg dpkg-deb dpkg-shlibdeps lintian cpack; do
	command -v "$tool" >/dev/null \
		|| { echo "no $tool (scripts/install-deps installs it); skipped"; exit 77; }
done
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnock-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
	echo "FAIL: $*"
	failed=1
}
stop() {
	fail "$@"
	echo "0 passed, 1 failed"
	exit 1
}

# Packed by someone who keeps their files to themselves.
(umask 077 && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out") \
	>"$scratch/cpack.log" 2>&1 || stop "cpack failed: $(cat "$scratch/cpack.log")"
version=$("$build/listres" "$build/Varnock" \
	| sed -n 's/^\tapplication: major \([0-9]*\), middle \([0-9]*\), minor \([0-9]*\),.*/\1.\2.\3/p')
[ -n "$version" ] || stop "no version in the daemon's resources"
arch=$(dpkg --print-architecture)
deb="$scratch/out/varnock_${version}_$arch.deb"
[ -f "$deb" ] || stop "no $(basename "$deb"): $(ls "$scratch/out")"

# Control data: field, then what its value must match (an extended regular
# expression, whole).
fields=(
	"Package|varnock"
	"Version|$version"
	"Architecture|$arch"
	"Maintainer|.+ <.+@.+>"
	"Section|admin"
	"Priority|optional"
	"Depends|(.*, )?python3(, .*)?"
	"Depends|(.*, )?libc6 \(>= [0-9.]+\)(, .*)?"
	"Recommends|python3-matplotlib"
	"Description|.+"
)
for row in "${fields[@]}"; do
	field=${row%%|*}
	value=$(dpkg-deb -f "$deb" "$field")
	[[ $value =~ ^(${row#*|})$ ]] || fail "control $field: '$value'"
done
dpkg-deb -e "$deb" "$scratch/control" || stop "dpkg-deb -e failed"
[ ! -e "$scratch/control/conffiles" ] \
	|| fail "the package has conffiles: $(cat "$scratch/control/conffiles")"

# Its files, with their modes and owners, against what the install puts in
# place under /usr.
dpkg-deb -c "$deb" >"$scratch/listing" || stop "dpkg-deb -c failed"
awk '{ print $1, $2, $6 }' "$scratch/listing" | sed 's| \./| |; s|/$||' \
	| sort -k3 >"$scratch/contents"
DESTDIR="$scratch/installed" cmake --install "$build" --prefix /usr \
	>"$scratch/install.log" 2>&1 || stop "the install failed: $(cat "$scratch/install.log")"
(cd "$scratch/installed" && find . -type f -printf '%P\n') \
	| sed 's|^\(usr/share/man/.*\)$|\1.gz|' >"$scratch/expected"
echo usr/share/doc/varnock/changelog.gz >>"$scratch/expected"
said=$(diff <(sort "$scratch/expected") \
	<(awk '$1 ~ /^-/ { print $3 }' "$scratch/contents" | sort))
[ -z "$said" ] || fail "the package's files are not the install's (< install, > package): $said"
# Each entry belongs to root; folders and programs are for all to run,
# other files for all to read.
awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x") ||
		($1 ~ /^-/ && $1 != "-rwxr-xr-x" && $1 != "-rw-r--r--") ||
		$1 !~ /^[d-]/' "$scratch/contents" >"$scratch/odd"
[ ! -s "$scratch/odd" ] || fail "entries of another owner or mode: $(cat "$scratch/odd")"
awk '$3 !~ /^usr(\/|$)/ || $3 ~ /^usr\/local/' "$scratch/contents" >"$scratch/odd"
[ ! -s "$scratch/odd" ] || fail "entries outside /usr: $(cat "$scratch/odd")"

# Where things must be, and their modes.
wanted=(
	"-rwxr-xr-x usr/bin/Varnock"
	"-rwxr-xr-x usr/bin/send-message"
	"-rwxr-xr-x usr/bin/varnock-check"
	"-rw-r--r-- usr/lib/systemd/system/varnock.service"
	"-rw-r--r-- usr/lib/systemd/system/varnock@.service"
	"-rw-r--r-- usr/lib/systemd/catalog/varnock.catalog"
	"-rw-r--r-- usr/share/doc/varnock/copyright"
	"-rw-r--r-- usr/share/doc/varnock/changelog.gz"
	"-rw-r--r-- usr/share/doc/varnock/examples/prometheus/varnock.rules.yml"
	"-rw-r--r-- usr/share/doc/varnock/examples/etc/varnock/app_signatures"
	"-rwxr-xr-x usr/share/doc/varnock/examples/etc/varnock/Netscript"
)
for page in "$source"/man/*.[158]; do
	wanted+=("-rw-r--r-- usr/share/man/man${page##*.}/$(basename "$page").gz")
done
for row in "${wanted[@]}"; do
	awk -v mode="${row%% *}" -v path="${row#* }" \
		'$1 == mode && $3 == path { found = 1 } END { exit !found }' \
		"$scratch/contents" || fail "no $row"
done

# What those files hold.
files="$scratch/files"
dpkg-deb -x "$deb" "$files" || stop "dpkg-deb -x failed"
for unit in varnock.service varnock@.service; do
	grep -qx "ExecStart=/usr/bin/Varnock \${VARNOCK_LIMIT}" "$files/usr/lib/systemd/system/$unit" \
		|| fail "$unit does not start the packaged daemon: $(grep ExecStart "$files/usr/lib/systemd/system/$unit")"
done
for program in "$files"/usr/bin/*; do
	readelf -h "$program" >/dev/null 2>&1 || continue
	readelf -S "$program" | grep -q '\.symtab' && fail "${program#"$files"/} is not stripped"
done
[ "$("$build/listres" "$files/usr/bin/Varnock" | sed 1d)" = "$("$build/listres" "$build/Varnock" | sed 1d)" ] \
	|| fail "usr/bin/Varnock does not carry the built daemon's resources"
changed=$(zcat "$files/usr/share/doc/varnock/changelog.gz" | sed -n '1s/^varnock (\([^)]*\)) .*/\1/p')
[ "$changed" = "$version" ] || fail "the changelog's last entry is of version '$changed', not $version"

# What lintian says goes to the log, its warnings too; run as root, it
# first says that it is.
status=0
lintian --fail-on error "$deb" >"$scratch/lintian" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian"
[ "$status" -eq 0 ] || fail "lintian found errors (status $status)"

# Into a scratch root and out again. Its database knows no other package,
# so the dependencies are left unchecked.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# dpkg's own records aside, what the root holds.
tree() {
	(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort)
}
before=$(tree)
dpkg --root="$root" --log=/dev/null --force-depends -i "$deb" >"$scratch/dpkg.log" 2>&1 \
	|| stop "dpkg -i failed: $(cat "$scratch/dpkg.log")"
[ "$(dpkg-query --root="$root" -W -f='${Status} ${Version}' varnock)" = "install ok installed $version" ] \
	|| fail "not installed: $(dpkg-query --root="$root" -s varnock)"
said=$(dpkg --root="$root" --verify varnock 2>&1)
[ -z "$said" ] || fail "the installed files are not the package's: $said"
said=$(diff <(awk '$1 ~ /^-/ { print $3 }' "$scratch/contents" | sort) \
	<(cd "$root" && find usr -type f | sort))
[ -z "$said" ] || fail "the root does not hold the package's files: $said"
dpkg --root="$root" --log=/dev/null --purge varnock >"$scratch/dpkg.log" 2>&1 \
	|| stop "dpkg --purge failed: $(cat "$scratch/dpkg.log")"
said=$(diff <(echo "$before") <(tree))
[ -z "$said" ] || fail "the purge left behind: $said"
left=$(ls "$root/var/lib/dpkg/info" | grep '^varnock\.')
[ -z "$left" ] || fail "dpkg still keeps: $left"
grep -qx 'Package: varnock' "$root/var/lib/dpkg/status" && fail "dpkg's status still names varnock"

[ "$failed" -eq 0 ] || { echo "0 passed, 1 failed"; exit 1; }
echo "1 passed, 0 failed"
