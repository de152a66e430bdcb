#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build optimised and with
# the undefined-behaviour and address sanitizers, the Windows build
# (cross-compiled with mingw-w64) under Wine, the page (built with
# Emscripten) in headless browsers, the fuzz targets for a bounded time and
# clang-tidy over the Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh test
jobs=$(nproc)

# The Windows build and a fresh Wine prefix to run it in.
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release -DPARABOLA_WINDOW_TESTS=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
cmake --build build-windows -j "$jobs"
export WINEPREFIX="$root/build-windows/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's server is on the PATH, or (Wine 10 in Debian unstable) only in
# Wine's library folder; the tests look for it there too.
wineserver() {
  local server
  for server in "$(type -P wineserver)" /usr/lib/x86_64-linux-gnu/wine/wineserver /usr/lib/wine/wineserver; do
    [ -x "$server" ] && { "$server" "$@"; return; }
  done
  return 127
}
# The prefix is made by wineboot and done once its server has ended and its
# registry is written. On a loaded machine wineboot has failed once (exit
# 53, nothing said): the prefix is made again once, and a second failure
# ends the command with Wine's own output.
make_prefix() {
  rm -rf "$WINEPREFIX"
  local log="$root/build-windows/wineboot.log" code=0
  env -u DISPLAY wineboot -i >"$log" 2>&1 || code=$?
  wineserver -w || true
  if [ "$code" = 0 ] && [ -s "$WINEPREFIX/system.reg" ]; then return 0; fi
  echo "wineboot -i failed (exit $code$([ -s "$WINEPREFIX/system.reg" ] || echo ', no system.reg')); what Wine said:" >&2
  tail -n 40 "$log" >&2
  wineserver -k 2>/dev/null || true
  return 1
}
# Where the release has no Wine (forky has none), the Windows build is still
# built and its tests are reported as skipped, with that reason.
if command -v wine >/dev/null; then
  make_prefix || { echo "making the Wine prefix again" >&2; make_prefix; }
else
  echo "no Wine in this release: the Windows build's tests will be skipped"
fi
trap 'wineserver -k 2>/dev/null || true' EXIT

# The page, and puppeteer-core (as locked) to drive Chromium.
scripts/build-web.sh --tests
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPARABOLA_TESTS=ON -DPARABOLA_WINDOW_TESTS=ON -DPARABOLA_BENCHMARKS=ON \
  -DPARABOLA_TOOLS=ON \
  -DPARABOLA_WINDOWS_BUILD="$root/build-windows" -DPARABOLA_WEB_BUILD="$root/build-web"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPARABOLA_SANITIZE=ON -DPARABOLA_TESTS=ON \
  -DPARABOLA_WINDOW_TESTS=ON -DPARABOLA_TOOLS=ON
cmake --build build-sanitize -j "$jobs"
LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# Fuzzing: each libFuzzer target (clang, with the same sanitizers) from its
# seed corpus for 30 s; a crash, sanitizer report or leak fails it.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARABOLA_FUZZ=ON \
  -DPARABOLA_SANITIZE=ON -DPARABOLA_TESTS=OFF -DPARABOLA_BENCHMARKS=OFF -DPARABOLA_TOOLS=ON
cmake --build build-fuzz -j "$jobs" --target fuzzers
fuzz/run.sh build-fuzz 30

# Static analysis: clang-tidy (.clang-tidy's checks) over the Linux build.
tests/analysis/clang_tidy.sh build

# The packages, checked as a distribution would.
scripts/package.sh
tests/packaging/check_packages.sh dist

# ... and reproducible: the same sources, in another folder whose files a
# umask of 002 made, built there under that umask at another time, give the
# same bytes.
again=$(mktemp -d /tmp/parabola-again.XXXXXX)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$again"' EXIT
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -xf - -C "$again"
chmod -R g+w "$again"
(cd "$again" && umask 002 && SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct) bash scripts/package.sh >/dev/null)
for package in dist/*; do
  cmp "$package" "$again/$package"
done
echo "reproducible: $(ls dist | tr '\n' ' ')"
