#!/usr/bin/env bash
# clang-tidy, with the checks in .clang-tidy, over every source of a Linux
# build that the program, its backends and its tools are made of (the
# tests' own sources are left out). Any finding fails it.
#
#   tests/analysis/clang_tidy.sh BUILD   (a build folder configured by CMake,
#                                         so with compile_commands.json)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: $0 BUILD}" && pwd)
[ -f "$build/compile_commands.json" ] || { echo "no compile_commands.json in $build" >&2; exit 2; }

start=$SECONDS
sources=$(mktemp)
log=$(mktemp)
trap 'rm -f "$sources" "$log"' EXIT
# The project's own sources, outside any tests folder (CMake writes each
# entry's "file" on a line of its own).
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  grep -E "^$root/(figure|platform|shell|tools)/" | grep -vE "^$root/([^/]+/)*tests/" | sort -u >"$sources" || true
count=$(wc -l <"$sources")
[ "$count" -gt 0 ] || { echo "clang-tidy: no sources matched in $build" >&2; exit 2; }
status=0
xargs -a "$sources" -d '\n' -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=$?
findings=$(grep -cE '^[^ ].*: (error|warning): ' "$log" || true)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  grep -vE '^([0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed|Use -header-filter)' "$log" || true
  echo "clang-tidy: $findings findings in $count files, $((SECONDS - start)) s (exit $status)"
  exit 1
fi
echo "clang-tidy: $count files, no findings, $((SECONDS - start)) s"
