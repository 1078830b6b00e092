#!/usr/bin/env bash
# Serves the web edition (build/web/, made by scripts/web-build.sh) on 127.0.0.1:PORT with the
# cross-origin isolation headers it needs, in the foreground until it is ended (Ctrl-C).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/web-serve.sh PORT" >&2
  exit 2
fi
if [[ ! -f $root/build/web/index.html ]]; then
  echo "web-serve: build/web/index.html is missing: run scripts/web-build.sh first" >&2
  exit 1
fi
exec python3 "$root/web/serve.py" "$1" "$root/build/web"
