#!/usr/bin/env bash
# The manual pages render without a warning and within 80 columns.
# Skipped without groff.
set -euo pipefail
command -v groff >/dev/null || { echo "no groff; skipped"; exit 77; }
failed=0
for page in "$(dirname "$0")"/../../man/*.[158]; do
	said=$(groff -ww -z -man -Tutf8 "$page" 2>&1)
	[ -z "$said" ] || { echo "FAIL: $page: $said"; failed=1; }
	width=$(groff -man -Tutf8 -P-cbou -rLL=78n "$page" 2>/dev/null | wc -L)
	[ "$width" -le 80 ] || { echo "FAIL: $page renders $width columns wide"; failed=1; }
done
[ "$failed" -eq 0 ] || { echo "0 passed, 1 failed"; exit 1; }
echo "1 passed, 0 failed"
