#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/debian-packages.txt.
# Idempotent and quiet when everything is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/debian-packages.txt" | sed '/^\s*$/d')
# A name that an installed package provides counts as installed: a Node.js build that carries
# its own npm provides npm, and conflicts with Debian's.
# (A set, not a pipe into grep -q: under pipefail the writer's SIGPIPE, when grep stops at its
# first match, would make a provided name look missing now and then.)
declare -A provided=()
while read -r name; do if [ -n "$name" ]; then provided[$name]=1; fi; done < <(
  dpkg-query -W -f='${db:Status-Abbrev} ${Provides}\n' 2>/dev/null |
    awk '$1 == "ii" { for (i = 2; i <= NF; ++i) { name = $i; sub(/[,(].*/, "", name); print name } }')
missing=()
for pkg in "${wanted[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = 'install ok installed' ] && continue
  [ -n "${provided[$pkg]:-}" ] && continue
  missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
