#!/usr/bin/env bash
# Each installed tool, and the resource compiler a packager runs, gives its
# usage on standard output with --help and status 0, and on standard error
# with status 2 when called wrongly.
set -uo pipefail
build=$(cd "$1" && pwd)
said=$(mktemp -d "${TMPDIR:-/tmp}/varnock-help.XXXXXX")
trap 'rm -rf "$said"' EXIT

# tool, then a wrong call of it
tools=(
	"send-message|dbg"
	"listres|"
	"varnock-plot|--limit"
	"rescomp|-o"
	"varnock-check|--bogus"
	"varnock-status|--bogus"
)
failed=0
fail() {
	echo "FAIL: $*"
	failed=1
}
for row in "${tools[@]}"; do
	tool=${row%%|*}
	read -r -a wrong <<<"${row#*|}"
	"$build/$tool" --help </dev/null >"$said/out" 2>"$said/err"
	status=$?
	[ "$status" -eq 0 ] || fail "$tool --help: status $status"
	head -1 "$said/out" | grep -q "^usage: $tool " \
		|| fail "$tool --help: no usage on standard output: $(cat "$said/out")"
	[ ! -s "$said/err" ] || fail "$tool --help: said $(cat "$said/err")"

	"$build/$tool" "${wrong[@]}" </dev/null >"$said/out" 2>"$said/err"
	status=$?
	[ "$status" -eq 2 ] || fail "$tool ${wrong[*]}: status $status, not 2"
	grep -q "^usage: $tool " "$said/err" \
		|| fail "$tool ${wrong[*]}: no usage on standard error: $(cat "$said/err")"
	[ ! -s "$said/out" ] || fail "$tool ${wrong[*]}: wrote $(cat "$said/out")"
done
[ "$failed" -eq 0 ] || { echo "0 passed, 1 failed"; exit 1; }
echo "1 passed, 0 failed"
