#!/usr/bin/env bash
# Installs the Debian packages that a command needs, if any is missing.
#
#   scripts/install-deps.sh demo [--headless]   build and start the demo
#   scripts/install-deps.sh web                 build and serve the demo's page
#   scripts/install-deps.sh package [deb] [windows] [web]
#                                               build the packages (all three
#                                               without a kind)
#   scripts/install-deps.sh test                build and run every test
#
# The demo needs only a compiler, CMake, the X11 and Wayland libraries'
# development files and a font, plus a virtual X server where there is no
# display. The page needs CMake, Emscripten (which brings Node.js), a
# compiler and libpng for the icon, which make-icon renders at build time,
# and serve-static for the server. The Debian package needs what the demo
# does, giflib, build-essential, debhelper and GoogleTest (the source
# package's build runs the unit tests); the Windows zip the demo's compiler
# and libpng (for make-icon) and the cross-compiler; the web zip what the
# page needs. The
# tests need all of that and openbox, GoogleTest and Google Benchmark (and
# valgrind, whose callgrind the Linux figures count instructions with), Wine
# (where the release has it), Chromium, Firefox ESR, WebKitGTK's WebDriver
# (with its MiniBrowser) and npm (for puppeteer-core and axe-core), the
# packages' checkers, and clang with its sanitizer and libFuzzer runtimes
# and clang-tidy.
set -euo pipefail

# Both windows are the program's own, their text on FreeType through
# fontconfig: the X11 one on Xlib, the Wayland one on libwayland and
# xkbcommon, with libdecor (its header at build time; loaded at run time,
# its plugin drawing the frame, where the compositor draws none). The tests
# run it under sway (both
# releases), labwc (Debian 13: Debian 12 has none) and weston, headless,
# and the X11 program under their XWayland.
. /etc/os-release
# Debian 13's tests also run it under GNOME Shell and KWin (their Debian 13
# releases speak fractional scales; Debian 12's mutter does not): the shell,
# the buses and PipeWire its screenshots and remote-desktop input need, the
# Python the tests drive them with, libdecor's GTK plugin; KWin with
# Breeze's frames, kscreen-doctor for its scale, and the virtual X server
# and xdotool it runs nested in.
desktops=(gnome-shell dbus dbus-user-session pipewire wireplumber python3-dbus python3-gi
          gir1.2-gdkpixbuf-2.0 libdecor-0-plugin-1-gtk
          kwin-wayland kwin-style-breeze qt6-wayland libkscreen-bin xvfb xdotool)
case "${VERSION_ID:-}" in
  12) wayland_tests=(sway grim wtype weston xwayland x11-utils) ;;
  *) wayland_tests=(sway labwc grim wtype wlrctl weston xwayland x11-utils "${desktops[@]}") ;;
esac
wayland=(pkgconf libwayland-dev wayland-protocols libxkbcommon-dev libdecor-0-dev libdecor-0-plugin-1-cairo)
# A screen reader's adapter, loaded when assistive technologies are on: ATK
# and its AT-SPI bridge; the tests speak to it as a screen reader does
# (at-spi2-core's buses, libatspi from Python), and give the X11 window the
# keyboard with xdotool.
accessibility=(libatk1.0-dev libatk-bridge2.0-dev)
accessibility_tests=(at-spi2-core dbus python3-gi gir1.2-atspi-2.0 xdotool orca)
demo=(
  g++ make cmake
  libx11-dev libxtst-dev libfreetype-dev libfontconfig-dev "${wayland[@]}" "${accessibility[@]}" libpng-dev
  fonts-dejavu-core
)
headless=(xvfb)
web=(make cmake emscripten g++ libpng-dev node-serve-static)
package_deb=("${demo[@]}" libgif-dev build-essential dpkg-dev debhelper libgtest-dev)
package_windows=(g++ make cmake libpng-dev mingw-w64 g++-mingw-w64-x86-64-posix strip-nondeterminism)
package_web=("${web[@]}" strip-nondeterminism)
test=(
  "${demo[@]}" "${headless[@]}" openbox
  libgtest-dev libbenchmark-dev valgrind libxft-dev
  "wine?" "wine64?"
  "${package_deb[@]}" "${package_windows[@]}" "${package_web[@]}" chromium firefox-esr
  "webkitgtk-webdriver|webkit2gtk-driver"
  lintian desktop-file-utils appstream man-db icoutils file devscripts "${wayland_tests[@]}" "${accessibility_tests[@]}"
  clang libclang-rt-dev clang-tidy
)

usage() { echo "usage: $0 demo [--headless] | web | package [deb] [windows] [web] | test" >&2; exit 2; }
case "${1:-}" in
  demo) packages=("${demo[@]}"); [ "${2:-}" = --headless ] && packages+=("${headless[@]}") ;;
  web) packages=("${web[@]}") ;;
  package)
    kinds=("${@:2}")
    [ ${#kinds[@]} -gt 0 ] || kinds=(deb windows web)
    packages=()
    for kind in "${kinds[@]}"; do
      case $kind in
        deb) packages+=("${package_deb[@]}") ;;
        windows) packages+=("${package_windows[@]}") ;;
        web) packages+=("${package_web[@]}") ;;
        *) usage ;;
      esac
    done ;;
  test) packages=("${test[@]}") ;;
  *) usage ;;
esac

# A name may be one of several that releases give the same package
# ("new|old": the first that apt can install is taken) or end in "?": one
# that some releases lack (forky has no Wine), left out there; what needs it
# then says it is skipped, and why.

# Prints the first of an entry's names for which the command `$1` holds;
# fails where it holds for none.
first_name() {
  local name names
  IFS='|' read -r -a names <<<"${2%\?}"
  for name in "${names[@]}"; do "$1" "$name" && echo "$name" && return 0; done
  return 1
}
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
missing=()
for entry in "${packages[@]}"; do
  first_name installed "$entry" >/dev/null || missing+=("$entry")
done
# npm may come with a Node.js of other origin than Debian's.
if [ "$1" = test ] && ! command -v npm >/dev/null; then missing+=(npm); fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
# Whether this release's archive has a package to install.
# (Read whole: grep -q would stop apt-cache mid-output, and pipefail take
# that for a failure.)
candidate() {
  local policy
  policy=$(apt-cache policy "$1" 2>/dev/null)
  [[ $policy =~ Candidate:\ [^\(] ]]
}
install=() lacking=()
for entry in "${missing[@]}"; do
  if found=$(first_name candidate "$entry"); then
    install+=("$found")
  elif [ "${entry%\?}" != "$entry" ]; then
    lacking+=("${entry%\?}")
  else
    install+=("${entry%%|*}")  # apt says why it cannot be had
  fi
done
[ ${#lacking[@]} -eq 0 ] || echo "Not in this release: ${lacking[*]}"
[ ${#install[@]} -eq 0 ] && exit 0
echo "Installing: ${install[*]}"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${install[@]}"
