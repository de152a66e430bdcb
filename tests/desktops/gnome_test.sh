#!/usr/bin/env bash
# The program's own Wayland window under GNOME Shell run headless, as an
# unprivileged user (see gnome_test.py for the cases): a session bus, a
# system bus, PipeWire (mutter's screen casts, which its remote-desktop
# pointer and touch need) and the shell with a virtual monitor. Debian 13;
# skipped (77) where GNOME Shell is not installed.
#
#   gnome_test.sh PARABOLA_FRAMES STEP_PROGRAM TICKING_PROGRAM
set -uo pipefail
frames=$1 stepping=$2 ticking=$3
here=$(cd "$(dirname "$0")" && pwd)
command -v gnome-shell >/dev/null || { echo "skipped: no GNOME Shell"; exit 77; }

files=("$frames" "$stepping" "$ticking" "$here/gnome_shell.py" "$here/pictures.py" "$here/window_checks.py"
       "$here/../linux/freetype_loads.py" "$here/gnome_test.py" "$here/../wayland/compare.mjs")
source "$here/session.sh"
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "${shots[@]}" "${sanitizers[@]}" \
  dbus-run-session -- bash -c '
    runtime=$XDG_RUNTIME_DIR
    # Fractional scales (an experimental feature until GNOME 48, which has
    # the key; GNOME 49 on scale them without it); no banners over the
    # windows, no hot corner that opens the overview where a pointer passes.
    if gsettings list-keys org.gnome.mutter | grep -qx experimental-features; then
      gsettings set org.gnome.mutter experimental-features "[\"scale-monitor-framebuffer\"]"
    fi
    gsettings set org.gnome.desktop.notifications show-banners false
    gsettings set org.gnome.desktop.interface enable-hot-corners false
    # The shell needs a system bus; mutter'"'"'s screen casts need PipeWire,
    # and WirePlumber only once PipeWire answers.
    dbus-daemon --session --address="unix:path=$runtime/system_bus_socket" --nofork >/dev/null 2>&1 &
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$runtime/system_bus_socket"
    pipewire >"$1/pipewire.log" 2>&1 &
    for _ in $(seq 100); do [ -S "$runtime/pipewire-0" ] && break; sleep 0.1; done
    wireplumber >"$1/wireplumber.log" 2>&1 &
    python3 "$1/gnome_test.py" "$1" "$1/$2" "$1/$3" "$1/$4" "$1/compare.mjs"
    code=$?
    kill $(jobs -p) 2>/dev/null
    wait
    exit $code' gnome "$work" "$(basename "$frames")" "$(basename "$stepping")" "$(basename "$ticking")"
finish $? "$work/shell.log"
