#!/usr/bin/env bash
# make-icon takes a size only as decimal digits from 8 to 1024 (256 in an
# .ico), svg and symbolic a file alone: anything else is refused with its
# usage and exit code 2.
#
#   arguments_test.sh MAKE_ICON
set -uo pipefail
make_icon=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
while read -r want args; do
  # shellcheck disable=SC2086  # the arguments are words
  "$make_icon" $args >/dev/null 2>&1
  got=$?
  if [ "$got" = "$want" ]; then echo "ok: make-icon $args -> $got"; else echo "FAILED: make-icon $args -> $got, not $want"; failures=$((failures + 1)); fi
done <<TABLE
0 png 32 $out/a.png
2 png 32abc $out/b.png
2 png 4294967312 $out/c.png
2 png 7 $out/d.png
2 png 1025 $out/e.png
2 png -16 $out/f.png
2 png 0x20 $out/g.png
0 ico $out/a.ico 16 32 256
2 ico $out/b.ico 16 32abc
2 ico $out/c.ico 4294967312
2 ico $out/d.ico 512
0 svg $out/a.svg
0 symbolic $out/s.svg
2 svg
2 svg $out/b.svg 32
TABLE
for refused in b c d e f g; do
  [ ! -e "$out/$refused.png" ] || { echo "FAILED: a refused size wrote $refused.png"; failures=$((failures + 1)); }
done
[ ! -e "$out/b.svg" ] || { echo "FAILED: refused arguments wrote b.svg"; failures=$((failures + 1)); }
[ "$failures" = 0 ]
