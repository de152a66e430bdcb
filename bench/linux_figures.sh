#!/usr/bin/env bash
# The demo's figures as an X11 client (in Xvfb, by demo_figures) and, under
# one headless sway at output scales 1 and 1.5, as a Wayland client beside
# its floor (wayland_floor: a bare client drawing the same frames into
# wl_shm) and any other build given: start to window mapped (median of 5),
# resident memory after 5 s, CPU per tick over 20 s, each program alone on
# the compositor in turn.
#
#   bench/wayland_figures.sh BUILD [OTHER_PROGRAM...]
#
# BUILD holds parabola, wayland_floor and demo_figures (a build with
# benchmarks on). An OTHER_PROGRAM is run with FLTK_BACKEND=wayland in its
# environment (an FLTK 1.4 build of the program speaks Wayland so).
set -uo pipefail
build=$(cd "$1" && pwd)
shift
program=$build/parabola
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/wayland/session.sh"
cp "$build/wayland_floor" "$work/"
others=()
for other in "$@"; do
  cp "$other" "$work/other-$(basename "$other")"
  others+=("other-$(basename "$other")")
done

echo "X11 (Xvfb):"
"$build/demo_figures" "$program" | sed 's/^/  /'

now_ms() { echo $(($(date +%s%N) / 1000000)); }
cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }  # time on a CPU, ns

# measure NAME: start, memory and CPU per tick of $work/NAME under the
# running sway; sets start_ms, rss_mb, tick_ms.
measure() {
  local starts=() watcher
  for _ in 1 2 3 4 5; do
    # sway reports each new window; the time it arrives ends the start.
    spawn swaymsg -t subscribe -m '["window"]' >"$work/events" 2>/dev/null
    watcher=$spawned
    sleep 0.3
    local began
    began=$(now_ms)
    spawn env FLTK_BACKEND=wayland "$work/$1" >/dev/null 2>&1
    program_pid=$spawned
    local waited=0
    until grep -q '"change": "new"' "$work/events" 2>/dev/null; do
      sleep 0.002
      waited=$((waited + 1))
      [ "$waited" -lt 5000 ] || { echo "$1 showed no window in 10 s" >&2; exit 1; }
    done
    starts+=($(($(now_ms) - began)))
    kill "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
    if [ ${#starts[@]} -lt 5 ]; then
      kill "$program_pid"
      wait "$program_pid" 2>/dev/null
    fi
  done
  start_ms=$(printf '%s\n' "${starts[@]}" | sort -n | sed -n 3p)
  sleep 5
  rss_mb=$(awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$program_pid/status")
  local before spent
  before=$(cpu_ns "$program_pid")
  sleep 20
  spent=$(($(cpu_ns "$program_pid") - before))
  tick_ms=$(awk -v t="$spent" 'BEGIN {printf "%.3f", t / 1e6 / 200}')
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null
  program_pid=""
}

for row in "1 1280x1024" "1.5 1200x900"; do
  read -r scale mode <<<"$row"
  sway_mode=$mode start_sway "$scale"
  echo "Wayland (sway, scale $scale; start: sway's report of the window, through swaymsg; CPU: 200 ticks):"
  printf '  %-28s %10s %10s %12s\n' "" "start ms" "RSS MB" "CPU/tick ms"
  measure wayland_floor
  floor=("$start_ms" "$rss_mb" "$tick_ms")
  printf '  %-28s %10s %10s %12s\n' "floor (bare wl_shm client)" "$start_ms" "$rss_mb" "$tick_ms"
  for who in "$name" "${others[@]}"; do
    measure "$who"
    printf '  %-28s %10s %10s %12s   (x floor: %s, %s, %s)\n' "$who" "$start_ms" "$rss_mb" "$tick_ms" \
      "$(awk -v a="$start_ms" -v b="${floor[0]}" 'BEGIN {printf "%.2f", a / b}')" \
      "$(awk -v a="$rss_mb" -v b="${floor[1]}" 'BEGIN {printf "%.2f", a / b}')" \
      "$(awk -v a="$tick_ms" -v b="${floor[2]}" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')"
  done
  stop_sway
done
