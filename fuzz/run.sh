#!/usr/bin/env bash
# Runs each fuzz target of a build for a bounded time, starting from its
# seed corpus (fuzz/corpus/NAME, left as it is: new inputs go to a scratch
# folder), and fails on the first crash, sanitizer report, leak or hang.
#
#   fuzz/run.sh BUILD [SECONDS]   (a build with PARABOLA_FUZZ; 30 s a target)
#
# A crashing input is kept as BUILD/fuzz-artifacts/NAME-crash-...; once fixed,
# copy it into the corpus so that it stays fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD [SECONDS]}" && pwd)
seconds=${2:-30}
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

failed=0
for corpus in "$root"/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  target=$build/fuzz_$name
  if [ ! -x "$target" ]; then
    echo "fuzz $name: no $target" >&2
    failed=1
    continue
  fi
  mkdir -p "$scratch/$name"
  start=$SECONDS
  status=0
  "$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$scratch/$name" "$corpus" >"$scratch/$name.log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")
  seeds=$(find "$corpus" -type f | wc -l)
  found=$(find "$scratch/$name" -type f | wc -l)
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$scratch/$name.log"
    echo "fuzz $name: FAILED (exit $status) after $((SECONDS - start)) s; input kept in $artifacts"
    failed=1
  else
    echo "fuzz $name: ok, ${runs:-?} runs in $((SECONDS - start)) s, $seeds seeds, $found new inputs"
  fi
done
exit "$failed"
