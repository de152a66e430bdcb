#!/usr/bin/env bash
# Builds the packages into dist/:
#   parabola_VERSION_amd64.deb              the Linux build, with CPack
#   parabola-VERSION-windows-x86_64.zip     parabola.exe, README.md and LICENSE
#   parabola-VERSION-web.zip                the page's static site
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh package
jobs=$(nproc)
version=$(sed -n 's/^project(parabola VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
rm -rf dist
mkdir -p dist

# Built with Debian's hardening flags, as Debian's own packages are.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
rm -rf build-package
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DPARABOLA_TESTS=OFF -DPARABOLA_BENCHMARKS=OFF \
  -DPARABOLA_TOOLS=ON >/dev/null
cmake --build build-package -j "$jobs"
(cd build-package && cpack --config CPackConfig.cmake >/dev/null)
rm -rf dist/_CPack_Packages

cmake -S . -B build-windows-package -DCMAKE_BUILD_TYPE=Release -DPARABOLA_TESTS=OFF -DPARABOLA_BENCHMARKS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build build-windows-package -j "$jobs" --target parabola
windows=$(mktemp -d)
trap 'rm -rf "$windows"' EXIT
cp build-windows-package/parabola.exe README.md LICENSE "$windows/"
(cd "$windows" && cmake -E tar cf "$root/dist/parabola-$version-windows-x86_64.zip" --format=zip \
  parabola.exe README.md LICENSE)

scripts/build-web.sh
(cd build-web/site && cmake -E tar cf "$root/dist/parabola-$version-web.zip" --format=zip \
  index.html parabola.js parabola.wasm parabola.ico)

ls -l dist
