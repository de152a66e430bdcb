#!/usr/bin/env bash
# The program as a native Wayland client, under sway run headless: at output
# scales 1 and 2, the client area before any input (the button where the
# layout for 96 x scale pixels per inch puts it), after a click on the
# button, grown, and after Space, each device pixel compared with the frame
# tool's frame; the app id; a close request ending the program with 0; the
# X11 program under sway's XWayland at scale 1, pixel for pixel; the error
# boxes of a failing handler; SIGHUP and SIGTERM ending it with 0.
#
#   sway_test.sh STILL_PROGRAM PARABOLA_FRAMES FAILING_PROGRAM
set -uo pipefail
program=$1 frames=$2 failing=$3
here=$(cd "$(dirname "$0")" && pwd)

source "$here/session.sh"

# The program, until sway shows its window.
start_program() {
  spawn "$work/$name" >"$work/program.log" 2>&1
  program_pid=$spawned
  for _ in $(seq 50); do
    session swaymsg -t get_tree 2>/dev/null | grep -q "\"app_id\": \"$name\"" && break
    sleep 0.1
  done
  sleep 0.5  # its first frame
}

compare() {  # compare WIDTH HEIGHT BUTTON [ANGLE PHASE [KEPT]]: see compare.mjs
  session grim -t ppm "$runtime/shot.ppm" && node "$here/compare.mjs" "$runtime/shot.ppm" "$@"
}

for row in "1 442 384 8,352,83,377" "2 884 768 16,704,166,754"; do
  read -r scale width height button <<<"$row"
  start_sway "$scale"
  start_program
  check "scale $scale: before any input the client area is the form colour and the button" \
    compare "$width" "$height" "$button" "$frames"
  # The primary button on the button's middle (layout units: the designed
  # layout's pixels at either scale).
  session node "$work/pointer.mjs" $((1280 / scale)) $((1024 / scale)) 45,364 click
  sleep 0.3
  check "scale $scale: a click on the button draws the frame, one write on one device pixel" \
    compare "$width" "$height" "$button" "$frames" 0 0
  # The user makes the window 600 x 500 (sway's units: device pixels / scale);
  # sway keeps a floating window's centre, so it goes back to the corner.
  session swaymsg "[app_id=$name] resize set 600 px 500 px, move position 0 0" >/dev/null
  sleep 0.5
  check "scale $scale: growing keeps the figure, and the new strips take the form colour" \
    compare $((600 * scale)) $((500 * scale)) "$button" "$frames" 0 0 "$width,$height"
  session wtype -s 400 -k space
  sleep 0.5
  check "scale $scale: Space draws again and fills the grown client area" \
    compare $((600 * scale)) $((500 * scale)) "$button" "$frames" 0 0
  check "scale $scale: the app id is the program's name" \
    grep -q "\"app_id\": \"$name\"" <(session swaymsg -t get_tree)
  check "scale $scale: the title is the form's caption" \
    grep -q '"name": "Form1"' <(session swaymsg -t get_tree)
  session swaymsg "[app_id=$name] kill" >/dev/null
  wait_exit 10
  check "scale $scale: a close request ends the program with 0 (got $code)" test "$code" = 0
  stop_sway
done

# The X11 program under sway's XWayland at scale 1, started by sway (which
# knows the X display): the same device pixels before input and after Space.
start_sway 1 xwayland
session swaymsg exec "FLTK_BACKEND=x11 $work/$name" >/dev/null
for _ in $(seq 100); do  # XWayland starts with its first client
  session swaymsg -t get_tree 2>/dev/null | grep -q '"shell": "xwayland"' && break
  sleep 0.1
done
sleep 0.5
check "X11 under XWayland: before any input the client area is the form colour and the button" \
  compare 442 384 8,352,83,377 "$frames"
session wtype -s 400 -k space
sleep 0.5
check "X11 under XWayland: Space draws the frame, one write on one device pixel" \
  compare 442 384 8,352,83,377 "$frames" 0 0
stop_sway

# A handler that fails on every tick: a box for each error, titled with the
# program's title, while the timer goes on.
start_sway 1
cp "$failing" "$work/"
spawn "$work/$(basename "$failing")" >"$work/program.log" 2>&1
program_pid=$spawned
sleep 1.5
boxes=$(session swaymsg -t get_tree | grep -c "\"name\": \"$(basename "$failing")\"")
check "a handler's errors show their boxes, one a tick ($boxes in 1.5 s)" test "$boxes" -ge 3
# The session ends (SIGHUP) while the boxes wait: the program ends as on
# closing; so it does on SIGTERM in its main loop.
kill -HUP "$program_pid"
wait_exit 10
check "SIGHUP while error boxes are open ends the program with 0 (got $code)" test "$code" = 0
start_program
kill -TERM "$program_pid"
wait_exit 10
check "SIGTERM ends the program with 0 (got $code)" test "$code" = 0
stop_sway

[ "$failures" = 0 ] || { echo "$failures failed"; cat "$work/program.log"; exit 1; }
