#!/usr/bin/env bash
# Builds the kit and runs its tests under each preset named (default: debug).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(debug)
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  # As many tests at once as this machine lets the script run on (nproc follows taskset).
  ctest --preset "$preset" --parallel "$(nproc)"
done
