#!/usr/bin/env bash
# Builds the packages into dist/:
#   parabola_VERSION_amd64.deb              the Linux build, from the Debian
#   parabola-dbgsym_VERSION_amd64.deb       source package in debian/, with
#   parabola_VERSION.dsc, .tar.xz           its debug symbols, and that
#                                           source package
#   parabola-VERSION-windows-x86_64.zip     parabola.exe, README.txt, LICENSE.txt
#                                           and THIRD-PARTY-NOTICES.txt
#   parabola-VERSION-web.zip                the page's static site and LICENSE
#
#   scripts/package.sh [--deb] [--windows] [--web]    all three without an option
#
# Each installs only what it needs. The packages are reproducible: the same
# sources give the same bytes in any folder, under any umask, at any time.
# Their time is the last commit's (or SOURCE_DATE_EPOCH, where it is set;
# the Debian packages', their changelog's entry's),
# their files' permissions are set here, and the compilers are told to leave
# this folder's path out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

deb=0 windows=0 web=0
for arg in "$@"; do
  case $arg in
    --deb) deb=1 ;;
    --windows) windows=1 ;;
    --web) web=1 ;;
    *) echo "usage: $0 [--deb] [--windows] [--web]" >&2; exit 2 ;;
  esac
done
[ $((deb + windows + web)) -gt 0 ] || deb=1 windows=1 web=1
kinds=()
[ $deb = 0 ] || kinds+=(deb)
[ $windows = 0 ] || kinds+=(windows)
[ $web = 0 ] || kinds+=(web)
scripts/install-deps.sh package "${kinds[@]}"

jobs=$(nproc)
version=$(sed -n 's/^project(parabola VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "not a git checkout: set SOURCE_DATE_EPOCH to the sources' time" >&2; exit 2; }
fi
export SOURCE_DATE_EPOCH
umask 022
prefix_map="-ffile-prefix-map=$root=."
rm -rf dist
mkdir -p dist
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Zips FILE... (staged in $stage/NAME with their modes) as dist/ZIP; as
# Debian's own builds do, strip-nondeterminism then stamps every entry with
# SOURCE_DATE_EPOCH and drops the file system's other times.
zip_staged() {
  local name=$1 zip=$2
  shift 2
  (cd "$stage/$name" && cmake -E tar cf "$root/dist/$zip" --format=zip "$@")
  strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "dist/$zip"
}

if [ $deb = 1 ]; then
  # The Debian source package (debian/), built as a distribution builds it,
  # from a copy of the sources in a folder of its own: its binary package
  # and that package's debug symbols, and the source package itself.
  src=$stage/parabola-$version
  mkdir -p "$src"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
      tar --null -T - -cf -
  else  # sources without their history: all but what builds make
    tar --exclude='./build*' --exclude=./dist --exclude=./tests/web/node_modules -cf - .
  fi | tar --no-same-permissions -xf - -C "$src"
  chmod 755 "$src"  # the source package's top folder, whatever folder it was copied from
  # Its time is its changelog's, as for any Debian package.
  (cd "$src" && env -u SOURCE_DATE_EPOCH dpkg-buildpackage -us -uc --build=source,binary -j"$jobs" \
    >"$stage/dpkg-buildpackage.log" 2>&1) ||
    { tail -n 40 "$stage/dpkg-buildpackage.log" >&2; exit 1; }
  cp "$stage"/parabola_"$version"*.deb "$stage"/parabola-dbgsym_"$version"*.deb \
    "$stage/parabola_$version.dsc" "$stage/parabola_$version.tar.xz" dist/
fi

if [ $windows = 1 ]; then
  rm -rf build-windows-package
  cmake -S . -B build-windows-package -DCMAKE_BUILD_TYPE=Release -DPARABOLA_TESTS=OFF -DPARABOLA_BENCHMARKS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_CXX_FLAGS="$prefix_map" >/dev/null
  cmake --build build-windows-package -j "$jobs" --target parabola
  mkdir "$stage/windows"
  install -m 755 build-windows-package/parabola.exe "$stage/windows/"
  # Plain text as Windows shows it: CRLF line ends.
  sed "s/@VERSION@/$version/" resources/windows/README.txt >"$stage/windows/README.txt"
  sed 's/$/\r/' LICENSE >"$stage/windows/LICENSE.txt"
  install -m 644 resources/windows/THIRD-PARTY-NOTICES.txt "$stage/windows/"
  chmod 644 "$stage/windows/README.txt" "$stage/windows/LICENSE.txt"
  zip_staged windows "parabola-$version-windows-x86_64.zip" parabola.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt
fi

if [ $web = 1 ]; then
  rm -rf build-web-package
  # Debian's em++ looks for its JavaScript modules where Debian's Node.js
  # keeps them; a Node.js of other origin needs to be told.
  NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} emcmake cmake -S . -B build-web-package \
    -DCMAKE_BUILD_TYPE=Release -DPARABOLA_TESTS=OFF -DPARABOLA_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="$prefix_map" >/dev/null
  NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} cmake --build build-web-package -j "$jobs" --target parabola
  mkdir "$stage/web"
  install -m 644 build-web-package/site/{index.html,parabola.js,parabola.wasm,parabola.ico} LICENSE "$stage/web/"
  zip_staged web "parabola-$version-web.zip" index.html parabola.js parabola.wasm parabola.ico LICENSE
fi

ls -l dist
