#!/usr/bin/env bash
# Builds the web edition into build/web/ (the page is build/web/index.html): kestrune compiled by
# Debian's emscripten, the page's scripts and xterm.js from web/, nothing fetched at run time.
# The npm packages come from web/package-lock.json (npm ci; its cache serves them offline).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
objects="$root/build/web-objects"
out="$root/build/web"

# Debian's emscripten runs its tools with Debian's python3 and finds its JavaScript modules
# (acorn) among Debian's node packages, whichever python3 and node come first on the PATH.
export EMSDK_PYTHON=/usr/bin/python3
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

(cd "$root/web" && npm ci --no-audit --no-fund --prefer-offline --loglevel=error)

emcmake cmake -S "$root/web" -B "$objects" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null 2>&1 ||
  { echo "web-build: emcmake cmake failed (see $objects/CMakeFiles/CMakeError.log)" >&2; exit 1; }
cmake --build "$objects"

rm -rf "$out"
mkdir -p "$out"
cp "$objects"/kestrune.js "$objects"/kestrune.wasm "$objects"/kestrune.worker.js "$out"/
cp "$root"/web/page/* "$out"/
cp "$root"/web/node_modules/@xterm/xterm/lib/xterm.js "$root"/web/node_modules/@xterm/xterm/css/xterm.css "$out"/
echo "web-build: $out/index.html"
