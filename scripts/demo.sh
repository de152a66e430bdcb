#!/usr/bin/env bash
# Builds the demo and starts it. On a machine without a display it runs the
# demo for a few seconds in a virtual X server and saves a screenshot instead.
# Arguments are passed to the program (see the README's options).
#
#   scripts/demo.sh --web [--port N]   builds the page and serves it on
#                                      127.0.0.1 (port 8000) until Ctrl+C
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --web ]; then
  port=8000
  if [ "${2:-}" = --port ]; then
    [ -n "${3:-}" ] || { echo "usage: $0 --web [--port N]" >&2; exit 2; }
    port=$3
  elif [ -n "${2:-}" ]; then
    echo "usage: $0 --web [--port N]" >&2
    exit 2
  fi
  scripts/install-deps.sh web
  scripts/build-web.sh
  # The server takes Debian's serve-static, which any Node.js finds there.
  NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} exec node tools/web-serve/serve.mjs build-web/site "$port"
fi

configure() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPARABOLA_TESTS=OFF -DPARABOLA_BENCHMARKS=OFF -DPARABOLA_TOOLS=OFF >/dev/null
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  scripts/install-deps.sh demo
  configure
  cmake --build build -j "$(nproc)" --target parabola
  exec build/parabola "$@"
fi

scripts/install-deps.sh demo --headless
configure
cmake --build build -j "$(nproc)" --target parabola x-screenshot

echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the demo for 3 seconds in a virtual X server."
work=$(mktemp -d)
xvfb_pid="" demo_pid=""
# Whatever happens, the demo ends first (so that it does not lose its X
# server under it), then the X server.
cleanup() {
  if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; wait "$demo_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Its own session, so that Ctrl+C in the terminal reaches this script only.
setsid Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not report a display in 10 s" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

build/parabola "$@" &
demo_pid=$!
sleep 3
kill -0 "$demo_pid" 2>/dev/null || { wait "$demo_pid" && status=0 || status=$?; demo_pid=""; echo "the demo ended early (exit code $status)" >&2; exit 1; }
screenshot="$PWD/build/parabola-screenshot.png"
build/x-screenshot "$screenshot"
echo "Screenshot of the running window: $screenshot"
