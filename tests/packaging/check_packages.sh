#!/usr/bin/env bash
# Checks the packages in dist/ as a distribution would: lintian (pedantic,
# on the binary, debug and source packages), the desktop entry, the
# AppStream metadata, the file list, the icons, the manual pages, the
# hardening and the debug symbols, the source package rebuilt alone, the
# dependencies, what the zips hold and what the Windows executable is.
#
#   tests/packaging/check_packages.sh [DIST]     DIST defaults to dist
set -uo pipefail
dist=${1:-dist}
version=$(sed -n 's/^project(parabola VERSION \([0-9.]*\) .*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
root=$(cd "$(dirname "$0")/../.." && pwd)
deb="$dist/parabola_${version}_amd64.deb" dbgsym="$dist/parabola-dbgsym_${version}_amd64.deb"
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
component=invalid.parabola.parabola

# lintian, pedantic: every tag it has, of any severity, is a failure but for
# the overrides the source package gives (each says why above it) and these,
# which one source package cannot answer on every release at once:
# - out-of-date-standards-version: newer lintians know newer Policy than
#   4.6.2, the newest Debian 12's knows (a newer one is its warning);
# - package-uses-old-debhelper-compat-version: compat 14 is newer than
#   Debian 12's debhelper offers as stable;
# - redundant-priority-optional-field, redundant-rules-requires-root-no-field:
#   what newer dpkg takes for granted, and Debian 12's lintian asks for
#   (Priority) or its dpkg does not assume (Rules-Requires-Root).
release_bound='out-of-date-standards-version|package-uses-old-debhelper-compat-version'
release_bound+='|redundant-priority-optional-field|redundant-rules-requires-root-no-field'
lintian_clean() {
  local said left
  said=$(lintian --pedantic --display-info --tag-display-limit 0 "$@" 2>&1 | grep -v 'running with root privileges')
  left=$(grep -E '^[EWIPXO]: ' <<<"$said" | grep -vE "^[IP]: [^:]+: ($release_bound) ")
  [ -z "$left" ] || { echo "$said"; return 1; }
}
check "lintian says nothing of the binary, debug and source packages, pedantic" \
  lintian_clean "$deb" "$dbgsym" "$dist/parabola_$version.dsc"
overrides_explained() {
  awk '/^#/ { said = 1; next } /^$/ { said = 0; next }
       !said { print "no reason above: " $0; bad = 1 } END { exit bad }' "$root"/debian/*.lintian-overrides
}
check "each lintian override says why" overrides_explained
check "the desktop entry is valid" desktop-file-validate "$work/root/usr/share/applications/$component.desktop"
desktop_keys() {  # the launcher's notice of the start, and one window
  local entry=$work/root/usr/share/applications/$component.desktop
  grep -qx 'StartupNotify=true' "$entry" && grep -Eqx '(SingleMainWindow|X-GNOME-SingleWindow)=true' "$entry" &&
    grep -qx 'StartupWMClass=parabola' "$entry" || { cat "$entry"; return 1; }
}
check "the desktop entry asks for start-up notice and one window" desktop_keys
# The project has no homepage: AppStream 1.0's warning of its missing URL
# (url-homepage-missing) counts as information; nothing else is let pass.
appstream_ok() {
  local overrides=()
  [[ $(appstreamcli --version) =~ version:\ ([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -ge 1 ] &&
    overrides=(--override=url-homepage-missing=info)
  appstreamcli validate --pedantic --no-net "${overrides[@]}" "$work/root/usr/share/metainfo/$component.metainfo.xml"
}
check "the AppStream metadata is valid, pedantic" appstream_ok
appstream_names() {  # the desktop entry named after the component, the old id kept, the developer named
  local metainfo=$work/root/usr/share/metainfo/$component.metainfo.xml
  grep -q "<id>$component</id>" "$metainfo" &&
    grep -q "<launchable type=\"desktop-id\">$component.desktop</launchable>" "$metainfo" &&
    grep -q '<id>invalid.parabola.demo</id>' "$metainfo" && grep -q '<developer id=' "$metainfo"
}
check "the AppStream component names its desktop entry, the old id and the developer" appstream_names

modules=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/parabola  # the Linux backends, the screen reader's adapter
expected_files="/usr/bin/parabola
/usr/bin/parabola-frames
$modules/accessibility.so
$modules/wayland.so
$modules/x11.so
/usr/share/applications/$component.desktop
/usr/share/doc/parabola/changelog.gz
/usr/share/doc/parabola/copyright
$(for size in 128 16 256 32 48 64; do echo "/usr/share/icons/hicolor/${size}x${size}/apps/parabola.png"; done)
/usr/share/icons/hicolor/scalable/apps/parabola.svg
/usr/share/icons/hicolor/symbolic/apps/parabola-symbolic.svg
/usr/share/lintian/overrides/parabola
/usr/share/man/man1/parabola-frames.1.gz
/usr/share/man/man1/parabola.1.gz
/usr/share/metainfo/$component.metainfo.xml"
check "the package holds exactly its files" \
  same "$(sed '/^$/d' <<<"$expected_files")" "$(cd "$work/root" && find . -type f | sed 's/^\.//' | LC_ALL=C sort)"

icons_ok() {
  for size in 16 32 48 64 128 256; do
    file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/parabola.png" |
      grep -q "PNG image data, $size x $size" || { echo "the ${size}px icon is not ${size} x ${size}"; return 1; }
  done
}
check "each icon has its size" icons_ok
svg_icons_ok() {  # SVG, square, the scalable one in the figure's colours, the symbolic one in one colour
  python3 - "$work/root/usr/share/icons/hicolor" <<'PYTHON'
import sys, xml.etree.ElementTree as ET
theme = sys.argv[1]
for path, colours in (('scalable/apps/parabola.svg', {'#ff0000', '#008000'}),
                      ('symbolic/apps/parabola-symbolic.svg', None)):
    svg = ET.parse(f'{theme}/{path}').getroot()
    assert svg.tag == '{http://www.w3.org/2000/svg}svg', path
    assert svg.get('width') == svg.get('height') and svg.get('viewBox'), path
    strokes = {line.get('stroke') for line in svg.iter('{http://www.w3.org/2000/svg}polyline')}
    assert (strokes == colours) if colours else (len(strokes) == 1), (path, strokes)
PYTHON
}
check "the scalable and symbolic icons are square SVG, in the figure's colours and in one" svg_icons_ok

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

caption_in_c_locale() {  # a minimal system has no UTF-8 locale: the caption in Latin letters, no warning
  local text
  text=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/parabola.1.gz" 2>"$work/man-warnings")
  [ ! -s "$work/man-warnings" ] || { cat "$work/man-warnings"; return 1; }
  tr '\n' ' ' <<<"$text" | grep -Fq "\"risovat'\" " || { echo "no caption in Latin letters:"; echo "$text"; return 1; }
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$work/root/usr/share/man/man1/parabola.1.gz" 2>/dev/null | tr '\n' ' ' |
    grep -Fq '"рисовать" ' || { echo "no Cyrillic caption in a UTF-8 locale"; return 1; }
}
check "man shows the caption in the C locale without a warning, and in Cyrillic in UTF-8" caption_in_c_locale

# The distribution's hardening on each of the package's ELF files, as far as
# this release's dpkg-buildflags asks for it. Control-flow protection
# (-fcf-protection, Debian 13 on) is read from the code, its endbr64 marks:
# hardening-check looks for the ELF note of it, which no binary of Debian's
# has (its C runtime's start files are built without it, and the linker
# keeps the note only where every object has it). Branch protection is
# ARM's. The screen reader's adapter is built with the same flags, but its
# only calls of a function with a checked form are the memmoves of
# std::vector's growth, whose sizes the compiler cannot know: there the
# fortify check has nothing to find, and is not made.
hardening_ok() {
  local flags file checks
  flags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
  for file in "$work/root/usr/bin/"* "$work/root$modules/"*.so; do
    checks=(--nocfprotection)
    # (Debian 12's hardening-check has no branch protection check.)
    if ! grep -q -- -mbranch-protection <<<"$flags" &&
      [[ $(hardening-check --help 2>&1) == *--nobranchprotection* ]]; then
      checks+=(--nobranchprotection)
    fi
    [ "$(basename "$file")" = accessibility.so ] && checks+=(--nofortify)
    hardening-check "${checks[@]}" "$file" || return 1
    if grep -q -- -fcf-protection <<<"$flags"; then
      [ "$(objdump -d "$file" | grep -c endbr64)" -gt 0 ] ||
        { echo "$file: no endbr64: not built with -fcf-protection"; return 1; }
    fi
  done
}
check "hardening-check passes the programs and the three modules" hardening_ok
debug_symbols_ok() {  # each ELF file's build id has its debugging information in the -dbgsym package
  local listing file id
  listing=$(dpkg -c "$dbgsym") || return 1
  for file in "$work/root/usr/bin/"* "$work/root$modules/"*.so; do
    id=$(readelf -n "$file" | awk '/Build ID/ { print $3 }')
    [ -n "$id" ] || { echo "$file has no build id"; return 1; }
    grep -q "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug$" <<<"$listing" ||
      { echo "no debugging information for $(basename "$file") ($id)"; return 1; }
  done
}
check "the -dbgsym package holds each program's and module's debugging information" debug_symbols_ok
# The source package alone builds the same binary package again (unpacked in
# a folder of its own, without the tests, which the first build ran).
source_rebuilds() {
  mkdir "$work/source" &&
    (cd "$work/source" && dpkg-source -x "$(realpath "$OLDPWD/$dist/parabola_$version.dsc")" parabola >/dev/null &&
      cd parabola && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b >"$work/rebuild.log" 2>&1) ||
    { tail -20 "$work/rebuild.log"; return 1; }
  cmp "$deb" "$work/source/parabola_${version}_amd64.deb" &&
    cmp "$dbgsym" "$work/source/parabola-dbgsym_${version}_amd64.deb"
}
check "the source package builds the same binary and debug packages again" source_rebuilds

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

windows_hardening_ok() {  # ASLR (high entropy), NX, the stack protector and the checked functions
  local headers
  headers=$(x86_64-w64-mingw32-objdump -p "$exe") || return 1
  for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -q "$flag" <<<"$headers" || { echo "no $flag:"; grep -A8 DllCharacteristics <<<"$headers"; return 1; }
  done
  # libssp's reports, linked in only with the protector's and the checked
  # functions' callers (the executable is stripped: no symbol names).
  grep -aq '\*\*\* stack smashing detected \*\*\*' "$exe" || { echo "no stack protector linked"; return 1; }
  grep -aq '\*\*\* buffer overflow detected \*\*\*' "$exe" || { echo "no checked function linked"; return 1; }
}
check "parabola.exe is hardened: ASLR, NX, the stack protector, the checked functions" windows_hardening_ok
supported_os_ok() {  # written for Windows 10 and 11
  grep -q '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' <<<"$(wrestool -x --raw --type=24 "$exe")" ||
    { echo "no supportedOS for Windows 10 and 11 in the manifest"; return 1; }
}
check "parabola.exe's manifest names Windows 10 and 11 as supported" supported_os_ok

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
