#!/usr/bin/env bash
# The lint entry point: every C++ file of the repository is formatted as .clang-format says, and
# the product's sources pass the clang-tidy checks of .clang-tidy, read through the debug
# preset's compile commands (configured here), as many files at once as nproc gives.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mapfile -t files < <(git ls-files '*.h' '*.cpp')
clang-format --dry-run -Werror "${files[@]}"
echo "lint: ${#files[@]} C++ files formatted"

# The product's sources that the native build compiles (host/web/ and web/ need emscripten's
# headers: the web preset builds them with the same warnings).
cmake --preset debug >/dev/null
mapfile -t sources < <(git ls-files 'base/*.cpp' 'pcsim/*.cpp' 'host/*.cpp' 'drivers/*.cpp' \
  'textwin/*.cpp' 'editor/*.cpp' 'tools/*.cpp' | grep -v '^host/web/')
# clang-tidy's count of the system headers' warnings it hid ("N warnings generated") is noise;
# its findings, and the file each failed in, are not.
if ! printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build/debug --quiet \
    2> >(grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2); then
  echo "lint: clang-tidy found the faults above" >&2
  exit 1
fi
echo "lint: ${#sources[@]} C++ sources pass clang-tidy"
