#!/usr/bin/env bash
# Builds the web edition into build/web/ (the page is build/web/index.html): kestrune compiled by
# Debian's emscripten through the web preset (its objects in build/web-objects/), the page's
# scripts and xterm.js from web/, nothing fetched at run time. The npm packages come from
# web/package-lock.json (npm ci; its cache serves them offline).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
objects="$root/build/web-objects"
out="$root/build/web"
cd "$root"

(cd web && npm ci --no-audit --no-fund --prefer-offline --loglevel=error)

# Objects configured when web/ was a project of its own are configured afresh from the top.
if grep -qs '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/web$' "$objects/CMakeCache.txt"; then
  rm -rf "$objects"
fi
cmake --preset web > /dev/null 2>&1 ||
  { echo "web-build: cmake --preset web failed (see $objects/CMakeFiles/CMakeError.log)" >&2; exit 1; }
cmake --build --preset web

rm -rf "$out"
mkdir -p "$out"
cp "$objects"/web/kestrune.js "$objects"/web/kestrune.wasm "$objects"/web/kestrune.worker.js "$out"/
cp web/page/* "$out"/
cp web/node_modules/@xterm/xterm/lib/xterm.js web/node_modules/@xterm/xterm/css/xterm.css "$out"/
echo "web-build: $out/index.html"
