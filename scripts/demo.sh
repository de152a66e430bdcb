#!/usr/bin/env bash
# Builds the demo and starts it. On a machine without a display it runs the
# demo for a few seconds in a virtual X server and saves a screenshot instead.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target parabola x-screenshot

if [ -n "${DISPLAY:-}" ]; then
  exec build/parabola "$@"
fi

echo "No display (DISPLAY is not set): running the demo for 5 seconds in a virtual X server."
exec 3< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display_number <&3
export DISPLAY=":$display_number"
build/parabola "$@" &
demo_pid=$!
sleep 5
screenshot="$PWD/build/parabola-screenshot.png"
build/x-screenshot "$screenshot"
kill "$demo_pid" "$xvfb_pid"
wait "$demo_pid" || true
echo "Screenshot of the running window: $screenshot"
