#!/usr/bin/env bash
# What the program costs on each Linux window system beside its floor, a
# bare client of the project's own that draws the same frames and nothing
# else: in Xvfb beside x11_floor (Xlib, a point a write), and under one
# headless sway at output scales 1 and 1.5 beside wayland_floor (a wl_shm
# buffer through a viewport), with any other build given. For each: start
# to window mapped (median of 5), resident memory after 5 s, CPU per tick
# over 20 s, and instructions per tick (callgrind: the counts zeroed once
# the window has drawn for 3 s and read 10 s later, over the figure's
# frames drawn in that time), which a busy machine does not move. Each
# floor also in a version that shows the button's caption as a desktop
# program does (x11_text_floor: Xft; wayland_text_floor: FreeType), both
# from fontconfig's sans-serif, whose configuration is most of what showing
# the desktop's fonts costs at start. Under sway the compositor draws the
# frame; under weston (headless, which draws none) libdecor's cairo plugin
# does, and GTK's where that is installed: memory, CPU and instructions
# there (its start is not reported by weston).
#
#   bench/linux_figures.sh BUILD [OTHER_PROGRAM...]
#
# BUILD holds parabola, the four floors and demo_figures (a build with
# benchmarks on).
set -uo pipefail
build=$(cd "$1" && pwd)
shift
program=$build/parabola
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/wayland/session.sh"
cp "$build/wayland_floor" "$build/wayland_text_floor" "$build/x11_floor" "$build/x11_text_floor" "$work/"
others=()
for other in "$@"; do
  cp "$other" "$work/other-$(basename "$other")"
  others+=("other-$(basename "$other")")
done

ratio() {
  case "$1 $2" in *n/a*) echo n/a ;; *) awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}' ;; esac
}
# row WHO [FLOOR...]: a line of the table from start_ms, rss_mb, tick_ms and
# instructions, with the ratios to the floor's figures where given.
row() {
  local who=$1
  shift
  printf '  %-40s %10s %10s %12s %12s' "$who" "$start_ms" "$rss_mb" "$tick_ms" "$instructions"
  [ $# = 0 ] || printf '   (x floor: %s, %s, %s, %s)' "$(ratio "$start_ms" "$1")" "$(ratio "$rss_mb" "$2")" \
    "$(ratio "$tick_ms" "$3")" "$(ratio "$instructions" "$4")"
  echo
}
heading() { printf '  %-40s %10s %10s %12s %12s\n' "" "start ms" "RSS MB" "CPU/tick ms" "instr/tick"; }

# The figure's frames drawn and the instructions counted in callgrind's
# dump $1: sets instructions (per frame).
per_frame() {
  local total frames
  total=$(awk '/^summary:/ {print $2}' "$1")
  frames=$(awk '/^cfn=/ {draw = index($0, "cfn=Draw(AnimationState const&, FigureWindow&)") == 1; next}
                /^calls=/ && draw {sub(/^calls=/, ""); frames += $1; draw = 0}
                END {print frames + 0}' "$1")
  instructions=$(awk -v t="$total" -v f="$frames" 'BEGIN {printf "%d", (f > 0 ? t / f : 0)}')
}
# count_instructions SHOWN AS RUN...: RUN (a command that starts valgrind
# in the background and sets `spawned`) until SHOWN (a command) says the
# window is there, then the counts of 10 s of ticks, asked for through AS (a
# command prefix: callgrind_control must run as the program's user): sets
# instructions, "n/a" where the counts could not be had.
count_instructions() {
  local shown=$1 as=$2
  shift 2
  rm -f "$counts"/cg.*
  "$@"
  local pid=$spawned dump=""
  for _ in $(seq 600); do "$shown" && break; sleep 0.1; done
  sleep 3
  # Zeroed, then dumped; each asked again until valgrind answers.
  local asked=""
  for _ in $(seq 20); do
    $as callgrind_control -z "$pid" 2>&1 | grep -q 'OK' && { asked=yes; break; }
    sleep 0.5
  done
  if [ -n "$asked" ]; then
    sleep 10
    for _ in $(seq 20); do
      $as callgrind_control -d "$pid" 2>&1 | grep -q 'OK' && break
      sleep 0.5
    done
    for _ in $(seq 100); do
      dump=$(ls "$counts/cg.$pid.1" 2>/dev/null) && break
      sleep 0.1
    done
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  instructions=n/a
  [ -n "$dump" ] && per_frame "$dump"
  [ "$instructions" != 0 ] || instructions=n/a
}
callgrind=(valgrind --tool=callgrind --compress-strings=no --compress-pos=no)

# --- X11, in a virtual X server of this run's own for the counts.
setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
x_display=:$(cat "$work/display")
# As in cleanup, only this shell ends it (see session.sh).
trap '[ "$BASHPID" = "$session_shell" ] && kill "$xvfb_pid" 2>/dev/null; cleanup' EXIT
counts=$(mktemp -d "$work/counts.XXXXXX")
chmod 777 "$counts"  # the Wayland session's user writes there too
x_shown() { DISPLAY=$x_display xwininfo -root -tree 2>/dev/null | grep -q '"Form1"'; }
x_run() {
  env -u WAYLAND_DISPLAY DISPLAY="$x_display" "${callgrind[@]}" --callgrind-out-file="$counts/cg.%p" \
    "$work/$1" >/dev/null 2>&1 &
  spawned=$!
}
# x11_measure NAME: demo_figures's figures of $work/NAME and its counts.
x11_measure() {
  local figures
  figures=$(env -u WAYLAND_DISPLAY "$build/demo_figures" "$work/$1")
  start_ms=$(awk '/^start to window mapped:/ {print $5}' <<<"$figures")
  rss_mb=$(awk '/^resident memory after 5 s:/ {print $6}' <<<"$figures")
  tick_ms=$(awk '/^CPU per tick over 20 s:/ {print $7}' <<<"$figures")
  count_instructions x_shown "" x_run "$1"
}
echo "X11 (Xvfb; start: the window mapped, as the X server tells; CPU: 200 ticks):"
heading
x11_measure x11_floor
floor=("$start_ms" "$rss_mb" "$tick_ms" "$instructions")
row "floor (bare Xlib client)"
x11_measure x11_text_floor
text_floor=("$start_ms" "$rss_mb" "$tick_ms" "$instructions")
row "text floor (and its caption, Xft)" "${floor[@]}"
for who in "$name" "${others[@]}"; do
  x11_measure "$who"
  row "$who" "${floor[@]}"
  row "  the same beside the text floor" "${text_floor[@]}"
done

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
    spawn env "${frame_plugin[@]}" "$work/$1" >/dev/null 2>&1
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
  steady_figures
}
# steady_figures: rss_mb after 5 s and tick_ms over 20 s of the running
# program_pid, which is then ended.
steady_figures() {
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

w_shown() { session swaymsg -t get_tree 2>/dev/null | grep -q '"name": "Form1"'; }
w_run() {
  spawn env "${frame_plugin[@]}" "${callgrind[@]}" --callgrind-out-file="$counts/cg.%p" "$work/$1" >/dev/null 2>&1
}
frame_plugin=()
for output in "1 1280x1024" "1.5 1200x900"; do
  read -r scale mode <<<"$output"
  sway_mode=$mode start_sway "$scale"
  echo "Wayland (sway, scale $scale; start: sway's report of the window, through swaymsg; CPU: 200 ticks):"
  heading
  measure wayland_floor
  count_instructions w_shown session w_run wayland_floor
  floor=("$start_ms" "$rss_mb" "$tick_ms" "$instructions")
  row "floor (bare wl_shm client)"
  measure wayland_text_floor
  count_instructions w_shown session w_run wayland_text_floor
  text_floor=("$start_ms" "$rss_mb" "$tick_ms" "$instructions")
  row "text floor (and its caption, FreeType)" "${floor[@]}"
  for who in "$name" "${others[@]}"; do
    measure "$who"
    count_instructions w_shown session w_run "$who"
    row "$who" "${floor[@]}"
    row "  the same beside the text floor" "${text_floor[@]}"
  done
  stop_sway
done

# --- Under weston, which draws no frames: libdecor's plugin draws the
# program's. Memory after 5 s and CPU over 20 s of the running program,
# and its instructions per tick; the window is there once the program has
# attached its first buffer (its protocol logged for the start only, then
# the counts are taken from a run without the log).
plugins=$(ls -d /usr/lib/*/libdecor/plugins-1 | head -n 1)
mkdir "$work/cairo-plugin" "$work/gtk-plugin"
ln -s "$plugins/libdecor-cairo.so" "$work/cairo-plugin/"
[ -e "$plugins/libdecor-gtk.so" ] && ln -s "$plugins/libdecor-gtk.so" "$work/gtk-plugin/"
runtime=$(mktemp -d "$work/run-weston.XXXXXX")
[ "$(id -u)" = 0 ] && chown nobody:nogroup "$runtime"
spawn weston --backend="$(weston_headless)" --width=1280 --height=1024 --socket=wayland-weston >"$work/weston.log" 2>&1
compositor_pid=$spawned
for _ in $(seq 100); do [ -S "$runtime/wayland-weston" ] && break; sleep 0.1; done
export WAYLAND_DISPLAY=wayland-weston
# weston_measure NAME: rss_mb and tick_ms of $work/NAME, then its counts.
weston_measure() {
  spawn env "${frame_plugin[@]}" "$work/$1" >/dev/null 2>&1
  program_pid=$spawned
  steady_figures
  start_ms=n/a
  count_instructions sleep_for_window session w_run "$1"
}
sleep_for_window() { sleep 2; }
echo "Wayland (weston, scale 1, no frames of its own; CPU: 200 ticks):"
heading
frame_plugin=()
weston_measure wayland_floor
floor=("$start_ms" "$rss_mb" "$tick_ms" "$instructions")
row "floor (bare wl_shm client, no frame)"
for plugin in cairo gtk; do
  [ -e "$work/$plugin-plugin/libdecor-$plugin.so" ] || continue
  frame_plugin=(LIBDECOR_PLUGIN_DIR="$work/$plugin-plugin")
  weston_measure "$name"
  row "$name (libdecor's $plugin plugin)" "${floor[@]}"
done
frame_plugin=()
kill "$compositor_pid" 2>/dev/null
wait "$compositor_pid" 2>/dev/null
compositor_pid=""
