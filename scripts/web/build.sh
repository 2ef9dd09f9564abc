#!/usr/bin/env bash
# Builds the browser version into build/web/: index.html, and the program in two variants, mt/
# (threads; the page needs cross-origin isolation) and st/ (no threads), the page choosing the one
# the browser allows. The libraries are compiled once and kept under build/web-deps/.
# Usage: scripts/web/build.sh [JOBS [VARIANTS]]   (VARIANTS: "mt st", the default, or one of them)
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${1:-$(nproc)}
variants=${2:-mt st}
bash scripts/ensure-packages.sh emscripten tcl dpkg-dev

# Where the machine's Node is not Debian's, emcc finds its JavaScript helpers only through this.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
deps=build/web-deps
bash scripts/web/fetch-sources.sh "$deps/src"
for variant in $variants; do
  bash scripts/web/build-libs.sh "$deps/src" "$deps" "$variant" "$jobs"
done
headers="$deps/headers"
mkdir -p "$headers"
ln -sfn /usr/include/nlohmann "$headers/nlohmann"
ln -sfn /usr/include/glm "$headers/glm"
ln -sfn /usr/include/stb "$headers/stb"

out=build/web
mkdir -p "$out"
for variant in $variants; do
  tree=build/web-$variant
  threads=OFF
  [[ $variant == mt ]] && threads=ON
  if [[ ! -f "$tree/build.ninja" ]]; then
    emcmake cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAR_TESTS=OFF -DAR_BENCH=OFF \
      -DAR_WEB_THREADS=$threads -DAR_WEB_DEPS="$PWD/$deps/$variant" -DAR_WEB_HEADERS="$PWD/$headers" >/dev/null
  fi
  cmake --build "$tree" -j "$jobs" --target aisle-rush
  mkdir -p "$out/$variant"
  for f in "$tree"/aisle-rush.{js,wasm,data,worker.js}; do
    [[ -f "$f" ]] && cp "$f" "$out/$variant/"
  done
done
cp src/app/web/index.html "$out/index.html"
