#!/usr/bin/env bash
# The program's own Wayland window under sway run headless. At each output
# scale (1, 1.25, 1.5, 1.75 and 2 where sway speaks fractional scales, else
# 1 and 2), on an output mode the scale divides (so that grim's picture is
# the output's pixels): the client area before any input (the button where
# the layout for 96 x scale pixels per inch puts it), after a click on the
# button, grown, and after Space, each device pixel compared with the frame
# tool's frame; the app id and title. Then the output's scale changed while
# the program runs (1 -> 2 -> 1.5): the store follows the window's device
# pixels, the figure kept at its device coordinates and the button at its
# device-pixel rectangle, and the next frame exact; an output of scale 2
# added and unplugged under the window; a held key; the figure through the
# button (which stays whole); no memory or descriptors for buffers, few
# descriptors, -geometry past the largest form, a FIFO among the fonts,
# Debian 12's sway at 1.25. A close request, SIGHUP
# while error boxes are open and SIGTERM end it with 0; a launcher's
# activation token is handed back; the X11 program (-x11) under sway's
# XWayland at scale 1, pixel for pixel.
#
#   sway_test.sh STILL_PROGRAM PARABOLA_FRAMES FAILING_PROGRAM STEP_PROGRAM TICKING_PROGRAM MEMFD_FAILS
set -uo pipefail
program=$1 frames=$2 failing=$3 stepping=$4 ticking=$5 memfd_fails=$6
here=$(cd "$(dirname "$0")" && pwd)

source "$here/session.sh"
app_id=parabola  # the window class the program gives

# Waits up to 5 s for sway to show the program's window.
until_shown() {
  for _ in $(seq 50); do
    session swaymsg -t get_tree 2>/dev/null | grep -q "\"app_id\": \"$app_id\"" && break
    sleep 0.1
  done
}

# The program, until sway shows its window.
start_program() {
  spawn "$work/$name" "$@" >"$work/program.log" 2>&1
  program_pid=$spawned
  until_shown
  sleep 0.5  # its first frame
}

compare_once() {  # compare_once WIDTH HEIGHT BUTTON [ANGLE PHASE [KEPT]]: see compare.mjs
  session grim -t ppm "$runtime/shot.ppm" && node "$here/compare.mjs" "$runtime/shot.ppm" "$@"
}
# compare ...: the same, until the output shows it or for 5 s.
compare() { eventually compare_once "$@"; }

# shows X,Y=RRGGBB...: within 5 s, a capture (one every tenth of a second)
# in which each of these device pixels has its colour.
shows() {
  for _ in $(seq 50); do
    session grim -t ppm "$runtime/probe.ppm" &&
      node -e '
        const [file, ...wanted] = process.argv.slice(1);
        const shot = require("fs").readFileSync(file);
        const header = shot.subarray(0, 64).toString("latin1").match(/^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/);
        const colour = (x, y) => {
          const at = header[0].length + (y * Number(header[1]) + x) * 3;
          return shot.subarray(at, at + 3).toString("hex");
        };
        process.exit(wanted.every((w) => {
          const [, x, y, hex] = w.match(/^(\d+),(\d+)=(\w+)$/);
          return colour(Number(x), Number(y)) === hex;
        }) ? 0 : 1);' "$runtime/probe.ppm" "$@" && return 0
    sleep 0.1
  done
  return 1
}

# sway 1.8 and later speak wp_fractional_scale_v1.
rows=("120 1280x1024" "240 1280x1024")
if [[ $(sway --version) =~ ([0-9]+)\.([0-9]+) ]] &&
   ((BASH_REMATCH[1] > 1 || BASH_REMATCH[2] >= 8)); then
  rows=("120 1280x1024" "150 1280x1000" "180 1200x900" "210 1400x1050" "240 1280x1024")
fi

for row in "${rows[@]}"; do
  read -r s mode <<<"$row"
  scale=$(awk "BEGIN { print $s / 120 }")
  layout "$s"
  sway_mode=$mode start_sway "$scale"
  start_program
  check "scale $scale: before any input the client area ($width x $height) is the form colour and the button at $button" \
    compare "$width" "$height" "$button" "$frames"
  IFS=, read -r left top right bottom <<<"$button"
  unit=$(((s + 60) / 120))  # a line of the button's bevel, device pixels
  check "scale $scale: without the keyboard the button is raised (its light edge)" shows "$left,$top=ffffff"
  # A keyboard (wtype's, while it waits) gives the window the focus: the
  # button shows its dark frame and the dotted focus mark.
  session wtype -s 5000 -k Shift_L &
  typing=$!
  check "scale $scale: with the keyboard the button has its dark frame and the dotted focus mark" \
    shows "$left,$top=000000" "$((left + 4 * unit)),$((top + 4 * unit))=000000" \
    "$((left + 5 * unit)),$((top + 4 * unit))=f0f0f0"
  wait "$typing"
  # The primary button held on the button's middle (in logical pixels)
  # sinks it; released there, it clicks.
  session node "$work/pointer.mjs" $((${mode%x*} * 120 / s)) $((${mode#*x} * 120 / s)) \
    "$(((left + right) * 60 / s)),$(((top + bottom) * 60 / s))" down pause pause up &
  pointing=$!
  check "scale $scale: held down, the button is sunk (a flat shadow inside its frame)" \
    shows "$((left + unit)),$((top + unit))=a0a0a0"
  wait "$pointing"
  check "scale $scale: a click on the button draws the frame, one write on one device pixel" \
    compare "$width" "$height" "$button" "$frames" 0 0
  # The user makes the window 600 x 500 logical pixels; sway keeps a
  # floating window's centre, so it goes back to the corner.
  session swaymsg "[app_id=$app_id] resize set 600 px 500 px, move position 0 0" >/dev/null
  check "scale $scale: growing keeps the figure, and the new strips take the form colour" \
    compare "$(device 600 "$s")" "$(device 500 "$s")" "$button" "$frames" 0 0 "$width,$height"
  session wtype -s 400 -k space
  check "scale $scale: Space draws again and fills the grown client area" \
    compare "$(device 600 "$s")" "$(device 500 "$s")" "$button" "$frames" 0 0
  check "scale $scale: the app id is the program's window class" \
    grep -q "\"app_id\": \"$app_id\"" <(session swaymsg -t get_tree)
  check "scale $scale: the title is the form's caption" \
    grep -q '"name": "Form1"' <(session swaymsg -t get_tree)
  session swaymsg "[app_id=$app_id] kill" >/dev/null
  wait_exit 10
  check "scale $scale: a close request ends the program with 0 (got $code)" test "$code" = 0
  stop_sway
done

# A sway without fractional scales (Debian 12's 1.7) at 1.25 offers a
# buffer scale of 2, which it would shrink to 0.625: the window takes the
# whole scale nearest 1.25, 1, its layout made for it, and sway magnifies
# it. Read back: the client area is 442 x 384 x 1.25 device pixels, the
# button's dark right edge where 83 x 1.25 puts it, and its caption has
# text of a readable size.
if [ "${rows[*]}" = "120 1280x1024 240 1280x1024" ]; then
  sway_mode=1280x1024 start_sway 1.25
  spawn env WAYLAND_DEBUG=client "$work/$name" >"$work/program.log" 2>&1
  program_pid=$spawned
  until_shown
  for _ in $(seq 50); do
    session grim -t ppm "$runtime/magnified.ppm" &&
      measured=$(node -e '
        const shot = require("fs").readFileSync(process.argv[1]);
        const header = shot.subarray(0, 64).toString("latin1").match(/^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/);
        const width = Number(header[1]);
        const grey = (x, y) => { const at = header[0].length + (y * width + x) * 3; return (shot[at] + shot[at + 1] + shot[at + 2]) / 3; };
        const form = (x, y) => Math.abs(grey(x, y) - 0xf0) < 8;
        let right = 0; while (form(right, 100)) ++right;
        let bottom = 0; while (form(300, bottom)) ++bottom;
        let edge = 96; for (let x = 96; x < 130; ++x) if (grey(x, 444) < grey(edge, 444)) edge = x;
        let text = 0; for (let y = 446; y < 468; ++y) for (let x = 20; x < 96; ++x) text += grey(x, y) < 100;
        console.log(right, bottom, edge, text);' "$runtime/magnified.ppm") &&
      read -r area_width area_height button_edge text_pixels <<<"$measured" &&
      [ "$area_width" -ge 550 ] && break
    sleep 0.1
  done
  check "no fractional scales, 1.25: the client area is 553 x 480 device pixels (got ${area_width:-?} x ${area_height:-?})" \
    test "${area_width:-0}" -ge 552 -a "${area_width:-0}" -le 554 -a "${area_height:-0}" -ge 479 -a "${area_height:-0}" -le 481
  check "no fractional scales, 1.25: the button's right edge at 103 or 104 (got ${button_edge:-?})" \
    test "${button_edge:-0}" -ge 102 -a "${button_edge:-0}" -le 105
  check "no fractional scales, 1.25: the caption is text of its size (${text_pixels:-0} dark pixels)" \
    test "${text_pixels:-0}" -ge 40
  check "no fractional scales, 1.25: the buffers are of scale 1" \
    bash -c '! grep -q "set_buffer_scale([2-9]" "$0"' "$work/program.log"
  kill -TERM "$program_pid"
  wait_exit 10
  check "no fractional scales, 1.25: SIGTERM ends it with 0 (got $code)" test "$code" = 0
  stop_sway
fi

# The output's scale changes while the program runs: the layout stays as it
# was made (the button's device pixels), the client area gains or loses
# device pixels as in a resize.
start_sway 1
start_program
session wtype -s 400 -k space
check "scale 1: Space draws the frame" compare 442 384 8,352,83,377 "$frames" 0 0
session swaymsg output HEADLESS-1 scale 2 >/dev/null
check "scale 1 -> 2: the figure kept at its device pixels, new strips in the form colour, the button as it was" \
  compare 884 768 8,352,83,377 "$frames" 0 0 442,384
session wtype -s 400 -k space
check "scale 1 -> 2: Space draws the frame over the whole client area, one write on one device pixel" \
  compare 884 768 8,352,83,377 "$frames" 0 0
if [ ${#rows[@]} -gt 2 ]; then
  session swaymsg output HEADLESS-1 mode 1200x900 scale 1.5 >/dev/null
  check "scale 2 -> 1.5: the client area shrinks to 663 x 576 device pixels, the figure and button kept" \
    compare 663 576 8,352,83,377 "$frames" 0 0
fi
kill -TERM "$program_pid"
wait_exit 10
check "SIGTERM ends the program with 0 (got $code)" test "$code" = 0

# An output comes and goes while the program runs (a monitor plugged in
# and out): moved to a second output of scale 2, the window is exact there
# at 2; that output unplugged, the program lets it go (wl_output.release)
# and the window is back on the first, exact at 1 after the next draw.
stop_sway
start_sway 1
spawn env WAYLAND_DEBUG=client "$work/$name" >"$runtime/outputs.log" 2>&1
program_pid=$spawned
until_shown
# on OUTPUT WIDTH HEIGHT STATE...: within 5 s, that output's picture holds
# the client area at its top-left corner as compare.mjs says.
on() {
  local output=$1
  shift
  for _ in $(seq 25); do
    session grim -o "$output" -t ppm "$runtime/output.ppm" &&
      node "$here/compare.mjs" "$runtime/output.ppm" "$@" >"$runtime/compare.log" && return 0
    sleep 0.2
  done
  cat "$runtime/compare.log"
  return 1
}
session swaymsg create_output >/dev/null
session swaymsg output HEADLESS-2 resolution 1280x1024 position 1280 0 scale 2 >/dev/null
session swaymsg "[app_id=$app_id] move container to output HEADLESS-2, focus, move position 0 0" >/dev/null
session wtype -s 400 -k space
check "a second output at scale 2: the window there draws its frame at 2 (884 x 768 device pixels)" \
  on HEADLESS-2 884 768 8,352,83,377 "$frames" 0 0
# sway 1.8 and later unplug a headless output (1.7's cannot take one away).
if session swaymsg output HEADLESS-2 unplug >"$runtime/unplug.log" 2>&1; then
  released() {
    for _ in $(seq 50); do
      grep -q 'wl_output[@#][0-9]*\.release()' "$runtime/outputs.log" && return 0
      sleep 0.1
    done
    return 1
  }
  check "the unplugged output is let go while the program runs (wl_output.release)" released
  session swaymsg "[app_id=$app_id] focus, move position 0 0" >/dev/null
  session wtype -s 400 -k space
  check "that output unplugged: the window on the first output draws its frame at 1 (442 x 384)" \
    on HEADLESS-1 442 384 8,352,83,377 "$frames" 0 0
else
  echo "skipped: this sway cannot unplug an output ($(grep -o '"error": "[^"]*"' "$runtime/unplug.log"))"
fi
kill -TERM "$program_pid"
wait_exit 10
check "SIGTERM ends it with 0 after an output came and went (got $code)" test "$code" = 0

# -geometry WxH sizes the client area in device pixels (at scale 1 here);
# the place after it is the compositor's. A size that is not two whole
# numbers that fit is ignored: the designed size.
session swaymsg output HEADLESS-1 scale 1 >/dev/null
for geometry in 500x400+10+10:500x400 99999999999x400:442x384 500x:442x384 0x400:442x384; do
  start_program -geometry "${geometry%%:*}"
  size=${geometry#*:}
  check "-geometry ${geometry%%:*}: a client area of ${size%x*} x ${size#*x}" \
    compare "${size%x*}" "${size#*x}" 8,352,83,377 "$frames"
  kill -TERM "$program_pid"
  wait_exit 10
done

# Started by a launcher (sway's exec hands an activation token over, where
# it makes them): the window hands the token back to the compositor.
session swaymsg exec "env >$runtime/exec.env" >/dev/null
for _ in $(seq 50); do [ -s "$runtime/exec.env" ] && break; sleep 0.1; done
if grep -q '^XDG_ACTIVATION_TOKEN=' "$runtime/exec.env"; then
  session swaymsg exec "WAYLAND_DEBUG=client $work/$name 2>$runtime/debug.log" >/dev/null
  until_shown
  check "a launcher's activation token is handed back (xdg_activation_v1.activate)" \
    grep -q 'xdg_activation_v1[@#][0-9]*\.activate("' "$runtime/debug.log"
  session swaymsg "[app_id=$app_id] kill" >/dev/null
else
  echo "skipped: this sway hands what it starts no activation token"
fi
stop_sway

# Which window: -wayland without a compositor ends with 1 and says why;
# where WAYLAND_DISPLAY reaches none, an X display is taken; -x11 takes it
# even in a Wayland session.
session env -u WAYLAND_DISPLAY "$work/$name" -wayland >"$work/no-compositor.log" 2>&1
code=$?
check "-wayland without a compositor ends with 1 (got $code), saying so" \
  grep -q "cannot connect to the Wayland compositor" "$work/no-compositor.log"
test "$code" = 1 || { echo "FAILED: exit code $code"; failures=$((failures + 1)); }
start_sway 1 xwayland
shown() {  # shown SHELL: whether sway's tree holds a window of that shell (xdg_shell, xwayland) within 30 s
  # XWayland starts with its first client: on Debian testing and unstable
  # the first start has taken more than 10 s, and a window come late was
  # left beside the next one, which the keys then missed.
  for _ in $(seq 300); do
    session swaymsg -t get_tree 2>/dev/null | grep -q "\"shell\": \"$1\"" && return 0
    sleep 0.1
  done
  return 1
}
session swaymsg exec "WAYLAND_DISPLAY=wayland-nowhere $work/$name" >/dev/null
check "where WAYLAND_DISPLAY reaches no compositor, the window is an X11 one" shown xwayland
session swaymsg '[shell=xwayland] kill' >/dev/null
for _ in $(seq 50); do
  session swaymsg -t get_tree 2>/dev/null | grep -q '"shell": "xwayland"' || break
  sleep 0.1
done

focus_x11() {  # asks sway to give the X11 window the keyboard; says whether it has it
  session swaymsg '[shell=xwayland] focus' >/dev/null 2>&1
  session swaymsg -t get_tree | node -e '
    let tree = "";
    process.stdin.on("data", (d) => (tree += d)).on("end", () => {
      const focused = (n) => (n.shell === "xwayland" && n.focused) ||
        [...(n.nodes || []), ...(n.floating_nodes || [])].some(focused);
      process.exit(focused(JSON.parse(tree)) ? 0 : 1);
    });'
}

# Keys for the X11 window under XWayland go through the X server: xdotool's
# (XTEST), run by sway, which knows the display, on the window named Form1
# once it has the keyboard. wtype's virtual keyboard brings a keymap of its
# own, which sway 1.12 does not hand XWayland: its keys reached an X11
# window as other keys (Space as Escape). XWayland 24 drops the first key
# of its test device (it reached no client), so a Shift, which the program
# ignores, goes first.
x11_keys() {  # x11_keys XDOTOOL_COMMAND...: returns once xdotool is done
  rm -f "$runtime/x11-keys.done"
  # Sway, XWayland's window manager, gives the X11 window the keyboard
  # first: an X focus set by xdotool alone was seen taken back to the root
  # ("XGetInputFocus returned the focused window of 1"), and the keys lost.
  eventually focus_x11 || echo "sway did not give the X11 window the keyboard"
  local keys="xdotool search --sync --name '^Form1\$' windowfocus --sync key Shift_L sleep 0.2 $*"
  session swaymsg exec "$keys && touch $runtime/x11-keys.done" >/dev/null
  for _ in $(seq 100); do [ -e "$runtime/x11-keys.done" ] && return 0; sleep 0.1; done
  echo "xdotool did not finish: $*"
  return 1
}

# The X11 program under sway's XWayland at scale 1, started by sway (which
# knows the X display): the same device pixels before input and after Space.
session swaymsg exec "$work/$name -x11" >/dev/null
check "-x11 in a Wayland session: an X11 window" shown xwayland
check "X11 under XWayland: before any input the client area is the form colour and the button" \
  compare 442 384 8,352,83,377 "$frames"
x11_keys key space
check "X11 under XWayland: Space draws the frame, one write on one device pixel" \
  compare 442 384 8,352,83,377 "$frames" 0 0
stop_sway

# A held key does on Wayland what it does on X11 (here under sway's
# XWayland): Space held sinks the button that has the keyboard through the
# keyboard's repeats, and clicks once as it is let go. The variant whose
# button steps the animation tells how many clicks there were: its picture
# is that step's frame.
cp "$stepping" "$work/"
step_shown() {  # the step whose frame the client area (442 x 384 at scale 1) shows, else none
  session grim -t ppm "$runtime/step.ppm" || return 1
  for k in $(seq 0 120); do
    node "$here/compare.mjs" "$runtime/step.ppm" 442 384 8,352,83,377 "$frames" "$k" "$((5 * k))" >/dev/null &&
      { echo "$k"; return 0; }
  done
  return 1
}
# Whether the client area shows step 1's frame with the button looking
# other than in $runtime/up.ppm: sunk.
step1_sunk() {
  session grim -t ppm "$runtime/look.ppm" &&
    BUTTON_UNLIKE="$runtime/up.ppm" node "$here/compare.mjs" "$runtime/look.ppm" 442 384 8,352,83,377 "$frames" 1 5
}
held_key() {  # held_key SYSTEM: Space held for 1.5 s on the step variant's window
  session swaymsg exec "WAYLAND_DEBUG=client $work/$(basename "$stepping") -$1 2>$runtime/held-$1.log" >/dev/null
  local shell=xdg_shell
  [ "$1" = x11 ] && shell=xwayland
  # Without its window the case has nothing to look at (and its searches
  # for a step would only run out of time).
  check "$1: the step variant's window is shown" shown "$shell" || return 0
  # A keyboard kept on the seat throughout (wtype's, waiting): each wtype
  # below adds a keyboard of its own, and a seat that had none would give
  # the window a new one only as the key arrives, which a busy client may
  # hear too late. (Not for the X11 window, whose keys come through the X
  # server: a wtype keyboard's keymap would be the one XWayland's test
  # device took them with.)
  local keeper=""
  [ "$1" = x11 ] || { session wtype -s 60000 -k F24 & keeper=$!; }
  if [ "$1" = x11 ]; then x11_keys key space; else session wtype -s 500 -k space; fi  # one click
  local first="" sunk=no later="" after=""
  for _ in $(seq 25); do first=$(step_shown) && [ "$first" = 1 ] && break; sleep 0.2; done
  # The button up, with the keyboard, once two looks agree (an X11 window is
  # drawn on the screen pixel by pixel, so a look may catch it half drawn).
  for _ in $(seq 25); do
    cp "$runtime/step.ppm" "$runtime/up.ppm"
    sleep 0.2
    [ "$(step_shown)" = 1 ] && cmp -s "$runtime/step.ppm" "$runtime/up.ppm" && break
  done
  if [ "$1" = x11 ]; then
    x11_keys keydown space sleep 1.5 keyup space &
  else
    session wtype -P space -s 1500 -p space &
  fi
  local holder=$!
  # Held: the button sunk, and no click yet.
  for _ in $(seq 12); do
    step1_sunk >/dev/null && { sunk=yes; break; }
    sleep 0.1
  done
  wait "$holder"
  # Let go: one click, the button up again.
  for _ in $(seq 25); do later=$(step_shown) && [ "$later" = 2 ] && break; sleep 0.2; done
  sleep 1
  for _ in $(seq 10); do after=$(step_shown) && break; sleep 0.2; done
  [ -z "$keeper" ] || kill "$keeper"
  check "$1: a press clicks once (step ${first:-none})" test "$first" = 1
  check "$1: Space held sinks the button and does not click" test "$sunk" = yes ||
    grep -E 'wl_keyboard|wl_seat' "$runtime/held-$1.log" | tail -12  # what the Wayland window heard
  check "$1: let go after 1.5 s, it clicks once (step ${later:-none}, then ${after:-none})" \
    test "$later" = 2 -a "$after" = 2
  check "$1: and the button is up again, as before" \
    env BUTTON_AS="$runtime/up.ppm" node "$here/compare.mjs" "$runtime/step.ppm" 442 384 8,352,83,377 "$frames" 2 10
  session swaymsg "[shell=$shell] kill" >/dev/null
  for _ in $(seq 50); do
    session swaymsg -t get_tree 2>/dev/null | grep -q "\"shell\": \"$shell\"" || break
    sleep 0.1
  done
}
start_sway 1 xwayland
held_key x11
held_key wayland

# From step 20 on the figure passes through the button's rectangle (18 of
# that frame's writes fall there): the button stays as it was drawn.
spawn "$work/$(basename "$stepping")" >"$work/through.log" 2>&1
program_pid=$spawned
shown xdg_shell
session wtype -s 60000 -k F24 &
keeper=$!
session wtype -s 500 -k space
for _ in $(seq 25); do first=$(step_shown) && [ "$first" = 1 ] && break; sleep 0.2; done
cp "$runtime/step.ppm" "$runtime/step1.ppm"
session wtype $(printf -- '-k space -s 20 %.0s' $(seq 19))
for _ in $(seq 25); do through=$(step_shown) && [ "$through" = 20 ] && break; sleep 0.2; done
kill "$keeper"
check "the figure through the button (step ${first:-none}, then ${through:-none}): the button as it was" \
  env BUTTON_AS="$runtime/step1.ppm" node "$here/compare.mjs" "$runtime/step.ppm" 442 384 8,352,83,377 "$frames" 20 100
kill "$program_pid"
wait_exit 10
stop_sway

# No memory for the window's buffers (memfd_create failing, preloaded,
# once the window is shown), or no descriptor to spare for libwayland's
# copy of a buffer's (fcntl's F_DUPFD_CLOEXEC failing: libwayland ended the
# connection where it failed): the ticking program, resized three times
# then, drops the frames it has no buffer for instead of writing through a
# stray pointer, says so once, and SIGTERM ends it with 0. (A build with the
# address sanitizer takes the preloaded library after its runtime.)
cp "$ticking" "$memfd_fails" "$work/"
for failing_case in "MEMFD_FAILS_ONCE_THERE:memory" "DUP_FAILS_ONCE_THERE:descriptors"; do
  switch=${failing_case%%:*} what="no ${failing_case#*:} for buffers"
  start_sway 1
  spawn env LD_PRELOAD="$work/$(basename "$memfd_fails")" "$switch=$runtime/switched" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$work/$(basename "$ticking")" >"$runtime/no-buffers.log" 2>&1
  program_pid=$spawned
  until_shown
  session touch "$runtime/switched"
  for size in "600 px 500 px" "300 px 200 px" "700 px 600 px"; do
    session swaymsg "[app_id=$app_id] resize set $size" >/dev/null
    sleep 0.3
  done
  said() { grep -c "no memory for the window's pixels" "$runtime/no-buffers.log"; }
  for _ in $(seq 50); do [ "$(said)" -ge 1 ] && break; sleep 0.1; done
  check "$what: the program runs on through resizes" kill -0 "$program_pid"
  check "$what: it says so once (messages: $(said))" test "$(said)" = 1
  check "$what: the connection is kept" bash -c '! grep -q "lost the connection" "$0"' "$runtime/no-buffers.log"
  kill -TERM "$program_pid"
  wait_exit 10
  check "$what: SIGTERM ends it with 0 (got $code)" test "$code" = 0 || cat "$runtime/no-buffers.log"
  stop_sway
done

# Few descriptors: below the 64 a Wayland window's libraries need (GTK,
# which libdecor's GTK plugin starts, aborts without them, and xkbcommon
# then crashes), the program says so and ends with 1 whatever the limit
# (with the fewest, the dynamic loader fails before it runs); with 64 it
# runs. (The address sanitizer's runtime needs descriptors of its own: its
# build leaves this out.)
if ldd "$work/$(basename "$ticking")" | grep -q libasan; then
  echo "(descriptor limits: left out in the address sanitizer's build)"
else
  start_sway 1
  for limit in 4 5 6 8 9 12 32 63 64; do
    spawn prlimit --nofile="$limit" "$work/$(basename "$ticking")" >"$runtime/descriptors.log" 2>&1
    program_pid=$spawned
    for _ in $(seq 50); do
      kill -0 "$program_pid" 2>/dev/null || break
      session swaymsg -t get_tree 2>/dev/null | grep -q "\"app_id\": \"$app_id\"" && break
      sleep 0.1
    done
    kill -TERM "$program_pid" 2>/dev/null
    wait_exit 10
    said=$(head -n 1 "$runtime/descriptors.log")
    if [[ $said == *"error while loading shared libraries"* ]]; then
      echo "($limit descriptors: too few for the dynamic loader, before the program runs)"
    elif [ "$limit" -lt 64 ]; then
      check "$limit descriptors: said ($said), exit 1 (got $code)" \
        test "$code" = 1 -a -n "$(grep -E "^$(basename "$ticking"): " "$runtime/descriptors.log")"
    else
      check "$limit descriptors: the window runs, SIGTERM ends it with 0 (got $code)" test "$code" = 0 ||
        cat "$runtime/descriptors.log"
    fi
  done
  stop_sway
fi

# A -geometry larger than any form, in an address space of 4 GB (so that a
# regression cannot take the machine's memory; the address sanitizer's
# shadow needs more, so its build runs without the limit): the first buffer
# is the largest form's, 8192 x 8192, no larger; the program runs, and
# SIGTERM ends it with 0. Sizes past what an int holds once scaled by 1.5
# too.
limit_memory=(prlimit --as=4000000000)
ldd "$work/$(basename "$ticking")" | grep -q libasan && limit_memory=()
start_sway 1.5
for size in 100000x100000 2147483647x2147483647; do
  spawn "${limit_memory[@]}" env WAYLAND_DEBUG=client "$work/$(basename "$ticking")" -geometry "$size" \
    >"$runtime/geometry.log" 2>&1
  program_pid=$spawned
  for _ in $(seq 50); do [ -n "$(window_buffers "$runtime/geometry.log")" ] && break; sleep 0.1; done
  read -r buffer_width buffer_height < <(window_buffers "$runtime/geometry.log" | head -1)
  check "-geometry $size: the first buffer is at most the largest form (${buffer_width:-none} x ${buffer_height:-none})" \
    test "${buffer_width:-99999}" -le 8192 -a "${buffer_height:-99999}" -le 8192
  check "-geometry $size: the program runs" kill -0 "$program_pid"
  kill -TERM "$program_pid"
  wait_exit 10
  check "-geometry $size: SIGTERM ends it with 0 (got $code)" test "$code" = 0 || grep -v '^\[' "$runtime/geometry.log"
done
stop_sway

# A font folder that holds a FIFO: fontconfig waits on it for good. The
# program waits 5 s, says it goes on without texts, runs on, and SIGTERM
# still ends it with 0.
start_sway 1
mkdir -p "$work/fifo-fonts/fonts" "$work/fifo-fonts/cache"
mkfifo "$work/fifo-fonts/fonts/waiting.ttf"
cat >"$work/fifo-fonts/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><dir>$work/fifo-fonts/fonts</dir><cachedir>$work/fifo-fonts/cache</cachedir></fontconfig>
CONF
chmod -R a+rwX "$work/fifo-fonts"
spawn env FONTCONFIG_FILE="$work/fifo-fonts/fonts.conf" "$work/$(basename "$ticking")" >"$runtime/fifo.log" 2>&1
program_pid=$spawned
for _ in $(seq 200); do grep -q "fontconfig found no" "$runtime/fifo.log" && break; sleep 0.1; done
check "a FIFO among the fonts: the program says it goes on without texts" \
  grep -q "^$(basename "$ticking"): fontconfig found no sans-serif face within 5 s: the texts are left out$" \
  "$runtime/fifo.log"
check "a FIFO among the fonts: the program runs on" kill -0 "$program_pid"
kill -TERM "$program_pid"
wait_exit 10
check "a FIFO among the fonts: SIGTERM ends it with 0 (got $code)" test "$code" = 0
stop_sway

# A handler that fails on every tick: a box for each error, titled with the
# program's title and parented to the form, while the timer goes on. The
# pointer over the form gets the program's cursor.
start_sway 1
cp "$failing" "$work/"
spawn env WAYLAND_DEBUG=client "$work/$(basename "$failing")" >"$runtime/failing.log" 2>&1
program_pid=$spawned
sleep 1.5
boxes=$(session swaymsg -t get_tree | grep -c "\"name\": \"$(basename "$failing")\"")
check "a handler's errors show their boxes, one a tick ($boxes in 1.5 s)" test "$boxes" -ge 3
check "each box is parented to the form (xdg_toplevel.set_parent)" \
  grep -q 'xdg_toplevel[@#][0-9]*\.set_parent(xdg_toplevel' "$runtime/failing.log"
session node "$work/pointer.mjs" 1280 1024 200,100 220,110
check "the pointer over the window gets a cursor (cursor shape, else the theme's)" \
  grep -Eq 'wp_cursor_shape_device_v1[@#][0-9]*\.set_shape\(|wl_pointer[@#][0-9]*\.set_cursor\([0-9]+, wl_surface' \
  "$runtime/failing.log"
# The session ends (SIGHUP) while the boxes wait: the program ends as on
# closing.
kill -HUP "$program_pid"
wait_exit 10
check "SIGHUP while error boxes are open ends the program with 0 (got $code)" test "$code" = 0
stop_sway

[ "$failures" = 0 ] || { echo "$failures failed"; cat "$work/program.log"; exit 1; }
