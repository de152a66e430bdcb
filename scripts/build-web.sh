#!/usr/bin/env bash
# Builds the demo's page with Emscripten into build-web/site/ (and, with
# --tests, the test variants' pages into build-web/variants/).
set -euo pipefail
cd "$(dirname "$0")/.."

tests=OFF
[ "${1:-}" = --tests ] && tests=ON
# Debian's em++ looks for its JavaScript modules where Debian's Node.js keeps
# them; a Node.js of other origin needs to be told.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DPARABOLA_WINDOW_TESTS=$tests -DPARABOLA_BENCHMARKS=OFF \
  >/dev/null
cmake --build build-web -j "$(nproc)"
