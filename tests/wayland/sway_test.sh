#!/usr/bin/env bash
# The program as a native Wayland client, under sway run headless: at output
# scales 1 and 2, the client area before any input (the button where the
# layout for 96 x scale pixels per inch puts it), after Space, grown and
# drawn again, each device pixel compared with the frame tool's frame; the
# app id; a close request ending the program with 0. sway refuses to run as root; as root,
# sway and the program run as nobody.
#
#   sway_test.sh STILL_PROGRAM PARABOLA_FRAMES
set -uo pipefail
program=$1 frames=$2
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$program")

work=$(mktemp -d /tmp/parabola-sway.XXXXXX)
chmod 755 "$work"
cp "$program" "$work/"  # where the unprivileged user can run it
as_user=()
[ "$(id -u)" = 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
sway_pid="" program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check WHAT COMMAND...: runs the command, counts a failure
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# A command as the session's user, in the session's environment only.
session() {
  "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY} ${SWAYSOCK:+SWAYSOCK=$SWAYSOCK} "$@"
}

# sway on one headless output of `scale`, in a runtime folder of its own;
# windows float at the top-left corner without a border, so that the client
# area is at (0, 0).
start_sway() {
  runtime=$work/run-$1
  mkdir -m 700 "$runtime"
  [ "$(id -u)" = 0 ] && chown nobody:nogroup "$runtime"
  cat >"$work/sway.conf" <<CONFIG
output HEADLESS-1 resolution 1280x1024 scale $1
default_border none
xwayland disable
for_window [app_id=".*"] floating enable, move position 0 0
CONFIG
  chmod 644 "$work/sway.conf"
  session sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
  sway_pid=$!
  for _ in $(seq 50); do
    WAYLAND_DISPLAY=$(ls "$runtime" 2>/dev/null | grep -E '^wayland-[0-9]+$' | head -1)
    SWAYSOCK=$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -1)
    [ -n "$WAYLAND_DISPLAY" ] && [ -n "$SWAYSOCK" ] && break
    sleep 0.1
  done
  export WAYLAND_DISPLAY SWAYSOCK
  # The output takes its scale once sway has read the configuration.
  for _ in $(seq 50); do
    session swaymsg -t get_outputs 2>/dev/null | grep -q "\"scale\": $1\(\.0\)\?," && break
    sleep 0.1
  done
}
stop_sway() {
  kill "$sway_pid" 2>/dev/null
  wait "$sway_pid" 2>/dev/null
  sway_pid=""
  unset WAYLAND_DISPLAY SWAYSOCK
}

# The program, until sway shows its window.
start_program() {
  session "$work/$name" >"$work/program.log" 2>&1 &
  program_pid=$!
  for _ in $(seq 50); do
    session swaymsg -t get_tree 2>/dev/null | grep -q "\"app_id\": \"$name\"" && break
    sleep 0.1
  done
  sleep 0.5  # its first frame
}

compare() {  # compare WIDTH HEIGHT BUTTON [ANGLE PHASE]
  session grim -t ppm "$runtime/shot.ppm" && node "$here/compare.mjs" "$runtime/shot.ppm" "$@"
}

for row in "1 442 384 8,352,83,377" "2 884 768 16,704,166,754"; do
  read -r scale width height button <<<"$row"
  start_sway "$scale"
  start_program
  check "scale $scale: before any input the client area is the form colour and the button" \
    compare "$width" "$height" "$button" "$frames"
  session wtype -s 400 -k space
  sleep 0.5
  check "scale $scale: Space draws the frame, one write on one device pixel" \
    compare "$width" "$height" "$button" "$frames" 0 0
  # The user makes the window 600 x 500 (sway's units: device pixels / scale);
  # sway keeps a floating window's centre, so it goes back to the corner.
  session swaymsg "[app_id=$name] resize set 600 px 500 px, move position 0 0" >/dev/null
  sleep 0.5
  check "scale $scale: growing keeps the figure, and the new strips take the form colour" \
    compare $((600 * scale)) $((500 * scale)) "$button" "$frames" 0 0 "$width,$height"
  session wtype -s 400 -k space
  sleep 0.5
  check "scale $scale: the next draw fills the grown client area" \
    compare $((600 * scale)) $((500 * scale)) "$button" "$frames" 0 0
  check "scale $scale: the app id is the program's name" \
    grep -q "\"app_id\": \"$name\"" <(session swaymsg -t get_tree)
  session swaymsg "[app_id=$name] kill" >/dev/null
  wait "$program_pid"
  code=$?
  program_pid=""
  check "scale $scale: a close request ends the program with 0 (got $code)" test "$code" = 0
  stop_sway
done

[ "$failures" = 0 ] || { echo "$failures failed"; cat "$work/program.log"; exit 1; }
