#!/usr/bin/env bash
# Checks the packages in dist/ as a distribution would: lintian, the desktop
# entry, the AppStream metadata, the file list, the manual pages, the
# dependencies, and what the zips hold.
#
#   tests/packaging/check_packages.sh [DIST]     DIST defaults to dist
set -uo pipefail
dist=${1:-dist}
version=$(sed -n 's/^project(parabola VERSION \([0-9.]*\) .*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
deb="$dist/parabola_${version}_amd64.deb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

check() {  # NAME COMMAND...: passes when the command succeeds
  local name=$1 output
  shift
  if output=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok      $name"
  else
    failed=$((failed + 1))
    echo "FAILED  $name"
    echo "$output" | sed 's/^/        /'
  fi
}

same() {  # EXPECTED ACTUAL: the two texts are equal
  [ "$1" = "$2" ] || { diff <(echo "$1") <(echo "$2"); return 1; }
}

dpkg-deb -x "$deb" "$work/root" 2>/dev/null

check "lintian reports no error or warning" lintian --fail-on error,warning --tag-display-limit 0 "$deb"
check "the desktop entry is valid" desktop-file-validate "$work/root/usr/share/applications/parabola.desktop"
appstream_ok() {  # the project has no homepage: AppStream 1.0's warning of it counts as information
  local overrides=()
  [[ $(appstreamcli --version) =~ version:\ ([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -ge 1 ] &&
    overrides=(--override=url-homepage-missing=info)
  appstreamcli validate --no-net "${overrides[@]}" "$work/root/usr/share/metainfo/invalid.parabola.demo.metainfo.xml"
}
check "the AppStream metadata is valid" appstream_ok

lintian_note() {  # built on Debian 13 or later, lintian's override of AppStream's homepage warning
  if (. /etc/os-release && [ "${ID:-}" = debian ] && [ "${VERSION_ID:-99}" -ge 13 ]); then
    echo /usr/share/lintian/overrides/parabola
  fi
}
modules=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/parabola  # the Linux backends, the screen reader's adapter
expected_files="/usr/bin/parabola
/usr/bin/parabola-frames
$modules/accessibility.so
$modules/wayland.so
$modules/x11.so
/usr/share/applications/parabola.desktop
/usr/share/doc/parabola/changelog.gz
/usr/share/doc/parabola/copyright
$(for size in 128 16 256 32 48 64; do echo "/usr/share/icons/hicolor/${size}x${size}/apps/parabola.png"; done)
$(lintian_note)
/usr/share/man/man1/parabola-frames.1.gz
/usr/share/man/man1/parabola.1.gz
/usr/share/metainfo/invalid.parabola.demo.metainfo.xml"
check "the package holds exactly its files" \
  same "$(sed '/^$/d' <<<"$expected_files")" "$(cd "$work/root" && find . -type f | sed 's/^\.//' | LC_ALL=C sort)"

icons_ok() {
  for size in 16 32 48 64 128 256; do
    file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/parabola.png" |
      grep -q "PNG image data, $size x $size" || { echo "the ${size}px icon is not ${size} x ${size}"; return 1; }
  done
}
check "each icon has its size" icons_ok

man_renders() {  # PAGE: renders with no troff warning and has its sections
  local text
  # In a UTF-8 locale, as on a desktop: the button's caption is Cyrillic,
  # which an ASCII terminal cannot show.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/$1.1.gz" 2>"$work/man-warnings") || return 1
  [ ! -s "$work/man-warnings" ] || { cat "$work/man-warnings"; return 1; }
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
    grep -q "^$section" <<<"$text" || { echo "no $section section"; return 1; }
  done
}
check "man renders parabola(1)" man_renders parabola
check "man renders parabola-frames(1)" man_renders parabola-frames

gloss_in_c_locale() {  # a minimal system has no UTF-8 locale: the caption's gloss is still there
  LC_ALL=C MANWIDTH=80 man -l "$work/root/usr/share/man/man1/parabola.1.gz" 2>/dev/null |
    grep -Eq '\(Russian +for +"draw"\)' || { echo "no ASCII gloss of the caption in the C locale"; return 1; }
}
check "man shows the caption's gloss in the C locale" gloss_in_c_locale

depends_ok() {  # computed from the binaries: the libraries, no development package
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libgif7 libpng16-16 libstdc++6 libx11-6 libfreetype6 libfontconfig1 \
                 libwayland-client0 libxkbcommon0; do
    grep -q "$library" <<<"$depends" || { echo "no $library in: $depends"; return 1; }
  done
  # libdecor, loaded at run time where the compositor draws no frames, and
  # what only libdecor's plugins used: recommended, not depended on.
  for library in libdecor-0-0 libpango-1.0-0 libcairo2; do
    ! grep -q "$library" <<<"$depends" || { echo "$library in the depends: $depends"; return 1; }
  done
  grep -q "libdecor-0-0" <<<"$(dpkg-deb -f "$deb" Recommends)" || { echo "libdecor-0-0 not recommended"; return 1; }
  ! grep -q -- "-dev" <<<"$depends" || { echo "a development package in: $depends"; return 1; }
}
check "the dependencies are the binaries' libraries" depends_ok

recommends_ok() {  # the screen reader's adapter runs where its libraries are, and is left out where not
  local depends recommends
  depends=$(dpkg-deb -f "$deb" Depends) recommends=$(dpkg-deb -f "$deb" Recommends)
  for library in libatk-bridge2.0-0 libatk1.0-0; do
    grep -q "$library" <<<"$recommends" || { echo "no $library in the recommends: $recommends"; return 1; }
    ! grep -q "$library" <<<"$depends" || { echo "$library in the depends: $depends"; return 1; }
  done
  test -f "$work/root$modules/accessibility.so" || { echo "no accessibility.so in $modules"; return 1; }
}
check "the screen reader's libraries are recommended, not depended on, and its adapter shipped" recommends_ok

zip_holds() {  # ZIP FILE...: the zip holds exactly these files
  same "$(printf '%s\n' "${@:2}" | LC_ALL=C sort)" "$(cd "$work" && cmake -E tar tf "$OLDPWD/$1" | LC_ALL=C sort)"
}
windows_zip="$dist/parabola-${version}-windows-x86_64.zip"
check "the Windows zip holds the program, its README, the licence and the notices" \
  zip_holds "$windows_zip" LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt parabola.exe
check "the web zip holds the site and the licence" \
  zip_holds "$dist/parabola-${version}-web.zip" LICENSE index.html parabola.ico parabola.js parabola.wasm

mkdir "$work/windows"
(cd "$work/windows" && cmake -E tar xf "$(realpath "$OLDPWD/$windows_zip")")
exe="$work/windows/parabola.exe"

no_debugging_sections() {
  local sections
  sections=$(x86_64-w64-mingw32-objdump -h "$exe") || return 1
  ! grep -E '\.debug_' <<<"$sections"
}
check "parabola.exe is stripped" no_debugging_sections

version_resource_ok() {  # the strings Windows shows in the file's properties
  local strings
  strings=$(wrestool -x --raw --type=16 "$exe" | strings -el) || return 1
  for pair in "ProductName=Parabola" "ProductVersion=$version" "FileVersion=$version" \
              "OriginalFilename=parabola.exe" "CompanyName=The parabola developers"; do
    grep -A1 -x "${pair%%=*}" <<<"$strings" | tail -n1 | grep -qx "${pair#*=}" ||
      { echo "no $pair in the version resource:"; echo "$strings"; return 1; }
  done
  grep -q "^FileDescription$" <<<"$strings" && grep -q "^LegalCopyright$" <<<"$strings"
}
check "parabola.exe has its version resource" version_resource_ok

icon_sizes_ok() {  # every size Explorer shows, 32 bits with alpha
  local listing sizes
  wrestool -x --type=14 --name=MAINICON "$exe" >"$work/icon.ico" || return 1
  listing=$(icotool -l "$work/icon.ico") || return 1
  sizes=$(sed -n 's/.*--width=\([0-9]*\).*--bit-depth=32.*/\1/p' <<<"$listing" | sort -n | tr '\n' ' ')
  same "16 20 24 32 40 48 64 256 " "$sizes"
}
check "parabola.exe's icon has every size" icon_sizes_ok

dpi_awareness_ok() {  # per monitor (PerMonitorV2), and aware of the system's density before that
  local manifest
  manifest=$(wrestool -x --raw --type=24 "$exe") || return 1
  grep -q '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>' \
    <<<"$manifest" &&
    grep -q '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>' <<<"$manifest" ||
    { echo "the manifest does not declare per-monitor awareness:"; echo "$manifest"; return 1; }
}
check "parabola.exe's manifest declares it aware of each monitor's density" dpi_awareness_ok

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
