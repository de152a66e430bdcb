#!/usr/bin/env bash
# The demo's figures as an X11 client (in Xvfb, by demo_figures) and as a
# native Wayland client (under headless sway at output scales 1 and 2), one
# after the other in one run: start to window mapped (median of 5), resident
# memory after 5 s, CPU per tick over 20 s.
#
#   bench/wayland_figures.sh BUILD    BUILD holds parabola and demo_figures
#                                     (a build with FLTK 1.4 and benchmarks)
set -uo pipefail
build=$(cd "$1" && pwd)
program=$build/parabola
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/wayland/session.sh"

echo "X11 (Xvfb):"
"$build/demo_figures" "$program" | sed 's/^/  /'

now_ms() { echo $(($(date +%s%N) / 1000000)); }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # clock ticks
for scale in 1 2; do
  start_sway "$scale"
  starts=()
  for _ in 1 2 3 4 5; do
    # sway reports each new window; the time it arrives ends the start.
    spawn swaymsg -t subscribe -m '["window"]' >"$work/events" 2>/dev/null
    watcher=$spawned
    sleep 0.3
    began=$(now_ms)
    spawn "$work/$name" >/dev/null 2>&1
    program_pid=$spawned
    until grep -q '"change": "new"' "$work/events" 2>/dev/null; do sleep 0.002; done
    starts+=($(($(now_ms) - began)))
    kill "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
    if [ ${#starts[@]} -lt 5 ]; then
      kill "$program_pid"
      wait "$program_pid" 2>/dev/null
    fi
  done
  median=$(printf '%s\n' "${starts[@]}" | sort -n | sed -n 3p)
  sleep 5
  rss=$(awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$program_pid/status")
  before=$(cpu_ticks "$program_pid")
  sleep 20
  spent=$(($(cpu_ticks "$program_pid") - before))
  hz=$(getconf CLK_TCK)
  echo "Wayland (sway, scale $scale):"
  echo "  start to window mapped: $median ms (median of 5; sway's report of the window, through swaymsg)"
  echo "  resident memory after 5 s: $rss MB"
  echo "  CPU per tick over 20 s: $(awk -v t="$spent" -v hz="$hz" 'BEGIN {printf "%.3f", t * 1000 / hz / 200}') ms (200 ticks at 100 ms)"
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null
  program_pid=""
  stop_sway
done
