#!/usr/bin/env bash
# No function of the platform layer has a cyclomatic complexity above 15
# (pmccabe's modified measure): one that grows past it is split into named
# steps. Skipped (77) where pmccabe is not installed.
# usage: complexity.sh SOURCE_DIR
set -euo pipefail
readonly kMost=15
command -v pmccabe >/dev/null || { echo "pmccabe is not installed"; exit 77; }
cd "$1"
mapfile -t sources < <(find platform -name '*.cpp' | sort)
over=$(pmccabe "${sources[@]}" | awk -v most=$kMost '$1 > most {
	print "  " $1 "  " $6 " " $7 }')
if [ -n "$over" ]; then
	echo "functions above a complexity of $kMost:"
	echo "$over"
	exit 1
fi
echo "every function of the ${#sources[@]} platform sources is at $kMost or less"
