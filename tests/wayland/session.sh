# Headless compositor sessions for the Wayland tests and figures, sourced by
# them. sway refuses to run as root; as root, the compositor and the program
# run as nobody. Sets `work` (a folder, gone at exit, where the program
# `name`, the backends it loads and pointer.mjs are copied for that user to
# run) from `program`;
# `session` and `spawn` run a command as that user in the session's
# environment; `start_sway SCALE [xwayland]` (on an output of `sway_mode`,
# 1280x1024 unless set) and `stop_sway`; `check` and
# `wait_exit`; `layout S` (where the form's parts are at a scale of
# S/120); `program_pid` and `compositor_pid` are ended at exit.
work=$(mktemp -d /tmp/parabola-wayland.XXXXXX)
chmod 755 "$work"
cp "$program" "$work/"  # where the unprivileged user can run it
cp -r "$(dirname "$program")/backends" "$work/"  # the backends it loads, beside it
name=$(basename "$program")
cp "$(dirname "${BASH_SOURCE[0]}")/pointer.mjs" "$work/"  # the tests' pointer
as_user=()
[ "$(id -u)" = 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
compositor_pid="" program_pid=""
# Only this shell cleans up: a background child (wait_exit's timer) killed
# before it execs would run the trap too, and take `work` away mid-test.
session_shell=$BASHPID
cleanup() {
  [ "$BASHPID" = "$session_shell" ] || return 0
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The sanitizers' settings reach the program, their files copied where the
# session's user can read them.
source "$(dirname "${BASH_SOURCE[0]}")/../sanitizer_settings.sh"

# A command as the session's user, in the session's environment only; with
# `spawn`, in the background, `spawned` its own pid (what runs it execs it).
with_session() {
  prefix=("${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$runtime"
          WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${sanitizers[@]}")
  [ -n "${WAYLAND_DISPLAY:-}" ] && prefix+=("WAYLAND_DISPLAY=$WAYLAND_DISPLAY")
  [ -n "${SWAYSOCK:-}" ] && prefix+=("SWAYSOCK=$SWAYSOCK")
}
session() {
  with_session
  "${prefix[@]}" "$@"
}
spawn() {
  with_session
  "${prefix[@]}" "$@" &
  spawned=$!
}

# check WHAT COMMAND...: runs the command, says how it went, counts it in
# `checks` and a failure in `failures`; fails as the command did, for a
# caller to say more (check ... || ...).
checks=0 failures=0
check() {
  local what=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
    return 1
  fi
}

# eventually COMMAND...: runs the command until it succeeds, for up to 5 s,
# and says what its last try printed: what a compositor shows after input
# or a request comes in its own time on a busy machine.
eventually() {
  local deadline=$((SECONDS + 6)) out
  until out=$("$@" 2>&1); do
    if [ "$SECONDS" -ge "$deadline" ]; then
      [ -z "$out" ] || printf '%s\n' "$out"
      return 1
    fi
    sleep 0.1
  done
  [ -z "$out" ] || printf '%s\n' "$out"
}

# Waits up to SECONDS for the program (`program_pid`) to end; sets `code` to
# its exit code, or to what is wrong where it runs on.
wait_exit() {
  sleep "$1" &
  local patience=$! ended
  wait -n -p ended "$program_pid" "$patience"
  code=$?
  if [ "$ended" = "$patience" ]; then
    code="none: still running after $1 s"
  else
    program_pid=""
    kill "$patience"
  fi
}

# sway on one headless output of `scale`, in a runtime folder of its own,
# with XWayland where the second argument is `xwayland`; windows float at
# the top-left corner without a border, so that the client area is at (0, 0).
start_sway() {
  runtime=$(mktemp -d "$work/run-$1.XXXXXX")  # mode 700
  [ "$(id -u)" = 0 ] && chown nobody:nogroup "$runtime"
  local xwayland=disable
  [ "${2:-}" = xwayland ] && xwayland=enable
  cat >"$work/sway.conf" <<CONFIG
output HEADLESS-1 resolution ${sway_mode:-1280x1024} scale $1
default_border none
xwayland $xwayland
for_window [app_id=".*"] floating enable, move position 0 0
for_window [class=".*"] floating enable, move position 0 0
CONFIG
  chmod 644 "$work/sway.conf"
  spawn sway -c "$work/sway.conf" >"$work/sway.log" 2>&1
  compositor_pid=$spawned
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
  kill "$compositor_pid" 2>/dev/null
  wait "$compositor_pid" 2>/dev/null
  compositor_pid=""
  unset WAYLAND_DISPLAY SWAYSOCK
}

# Where the layout puts things at an output scale of S/120, in device
# pixels, as the program lays out its form for 96 x S/120 pixels per inch:
# the font's cell (13 pixels at 96) scales every edge; the window is a whole
# number of logical pixels, shown as round(logical x S / 120) device pixels,
# the least that holds the layout and shows a whole number of device pixels
# (window_logical).
muldiv() { echo $(((2 * $1 * $2 + $3) / (2 * $3))); }
layout() {
  local s=$1 dpi cell
  dpi=$(((96 * s + 60) / 120))
  cell=$((($(muldiv 11 "$dpi" 96) * 13 + 5) / 11))
  client_w=$(muldiv 442 "$cell" 13) client_h=$(muldiv 384 "$cell" 13)
  button="$(muldiv 8 "$cell" 13),$(muldiv 352 "$cell" 13),$(muldiv 83 "$cell" 13),$(muldiv 377 "$cell" 13)"
  width=$(device "$(window_logical "$client_w" "$s")" "$s") height=$(device "$(window_logical "$client_h" "$s")" "$s")
}
device() { echo $((($1 * $2 + 60) / 120)); }
logical() {  # the logical size whose device pixels are at least $1
  local l=$((($1 * 120 + $2 / 2) / $2))
  [ "$(device "$l" "$2")" -lt "$1" ] && l=$((l + 1))
  echo "$l"
}
window_logical() {  # ... and a whole number of device pixels, where that is at most 20 logical ones away
  local l a=$2 b=120 r step
  l=$(logical "$1" "$2")
  while [ "$b" != 0 ]; do r=$((a % b)) a=$b b=$r; done
  step=$((120 / a))
  [ "$step" -le 20 ] && l=$(((l + step - 1) / step * step))
  echo "$l"
}

# The sizes of the buffers attached to the window's own surface (the one
# made an xdg_surface), "W H" a line in the order attached, read from the
# program's WAYLAND_DEBUG=client log $1. Other buffers (the window's icon,
# a frame's own surfaces) are not counted.
window_buffers() {
  awk '
    { gsub(/#/, "@") }
    /get_xdg_surface\(new id xdg_surface@[0-9]+, wl_surface@[0-9]+\)/ && !surface {
      match($0, /wl_surface@[0-9]+\)/); surface = substr($0, RSTART, RLENGTH - 1)
    }
    /create_buffer\(new id wl_buffer@[0-9]+, / {
      match($0, /wl_buffer@[0-9]+, [0-9]+, [0-9]+, [0-9]+/); split(substr($0, RSTART, RLENGTH), f, ", ")
      size[f[1]] = f[3] " " f[4]
    }
    surface && index($0, surface ".attach(wl_buffer@") {
      match($0, /attach\(wl_buffer@[0-9]+/); id = substr($0, RSTART + 7, RLENGTH - 7)
      if (id in size) print size[id]
    }' "$1"
}

# weston's name for its headless backend: weston 10 (Debian 12) names its
# backends by their module.
weston_headless() {
  if weston --help 2>&1 | grep -q 'headless-backend\.so'; then echo headless-backend.so; else echo headless; fi
}
