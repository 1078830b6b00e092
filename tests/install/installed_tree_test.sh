#!/usr/bin/env bash
# The installed tree: `cmake --install` into an empty folder gives exactly the programs, their
# manual pages, the sample clips and the documents (no test, no benchmark, no library), nothing
# in it points back at the source or build folder, and the programs run from wherever the tree
# is moved to, started from any directory with a bare environment.
#
# Usage: installed_tree_test.sh BUILD_DIR SOURCE_DIR [--strip] [--sanitized] PROGRAM...
# --strip: install stripped, for a build with debug information, which names its sources by
# design (a release build is installed as it is, and must name no folder even unstripped).
# --sanitized: the build is instrumented, and the sanitizers' reports carry the source file
# names by design, so only the run-time paths (RPATH, RUNPATH) are checked for them.
set -euo pipefail

build_dir=$1
source_dir=$2
shift 2
strip=()
if [ "${1:-}" = --strip ]; then
  strip=(--strip)
  shift
fi
sanitized=0
if [ "${1:-}" = --sanitized ]; then
  sanitized=1
  shift
fi
programs=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build_dir" --prefix "$work/tree" "${strip[@]}" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install failed"; }

# Exactly the files a user should get.
expected=(share/doc/kestrune/README.md share/doc/kestrune/copyright share/doc/kestrune/changelog.gz)
for program in "${programs[@]}"; do
  expected+=("bin/$program" "share/man/man1/$program.1.gz")
done
for clip in "$source_dir"/samples/*.raw; do
  expected+=("share/kestrune/samples/$(basename "$clip")")
done
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
(cd "$work/tree" && find . ! -type d | sed 's|^\./||' | sort) >"$work/actual"
diff -u "$work/expected" "$work/actual" || fail "the installed files differ from the list above"
# The licence's terms are in the copyright file, whole.
while IFS= read -r line; do
  [ -z "$line" ] && continue
  grep -q -F -- "$line" "$work/tree/share/doc/kestrune/copyright" ||
    fail "the copyright file lacks the licence's line: $line"
done < <(sed -n '/^Permission/,$p' "$source_dir/LICENSE")
zcat "$work/tree/share/doc/kestrune/changelog.gz" | head -1 | grep -q '^kestrune (' ||
  fail "the changelog is not in Debian's form: $(zcat "$work/tree/share/doc/kestrune/changelog.gz" | head -1)"

# Nothing refers to the folders the tree was built from.
folders=("$source_dir" "$build_dir" "$(cd "$source_dir" && pwd -P)" "$(cd "$build_dir" && pwd -P)")
for program in "${programs[@]}"; do
  binary="$work/tree/bin/$program"
  if readelf -d "$binary" | grep -E 'R(UN)?PATH'; then
    fail "$program carries a library search path"
  fi
  if [ "$sanitized" = 0 ]; then
    for folder in "${folders[@]}"; do
      if grep -q -a -F -e "$folder" "$binary"; then
        fail "$program names the build's folder $folder: $(strings "$binary" | grep -F -m3 "$folder")"
      fi
    done
  fi
  if ldd "$binary" | grep -F 'not found'; then
    fail "$program lacks a shared library"
  fi
done
for page in "$work"/tree/share/man/man1/*.gz; do
  for folder in "${folders[@]}"; do
    if zcat "$page" | grep -F -e "$folder" >/dev/null; then fail "$(basename "$page") names $folder"; fi
  done
done

# Moved elsewhere and started from the root directory with nothing but a PATH, the programs
# find everything they need.
mv "$work/tree" "$work/moved"
tree="$work/moved"
run() { (cd / && env -i PATH=/usr/bin:/bin HOME="$work" "$@"); }

printf '\001\002\003' >"$work/three.raw"
run "$tree/bin/rawtodb" "$work/three.raw" "$work/three.asm" >"$work/rawtodb.out" ||
  fail "rawtodb failed: $(cat "$work/rawtodb.out")"
[ "$(cat "$work/three.asm")" = $' DB 1,2,3\r' ] || fail "rawtodb wrote: $(od -c "$work/three.asm")"

# A second of the installed sample clip, played into a WAV file.
head -c 2072 "$tree/share/kestrune/samples/hello.raw" >"$work/second.raw"
run PCSIM_SPEAKER="wav:$work/second.wav" PCSIM_COM1=none \
  "$tree/bin/clipplay" "$work/second.raw" </dev/null >"$work/clipplay.out" 2>&1 ||
  fail "clipplay failed: $(tail -3 "$work/clipplay.out")"
grep -q -F 'Voice playback has begun.' "$work/clipplay.out" || fail "clipplay did not play"
[ -s "$work/second.wav" ] || fail "clipplay wrote no sound"

run PCSIM_SPEAKER=null PCSIM_COM1=none "$tree/bin/cliprec" "$work/rec.raw" 1 </dev/null \
  >"$work/cliprec.out" 2>&1 || fail "cliprec failed: $(cat "$work/cliprec.out")"
[ "$(stat -c %s "$work/rec.raw")" -ge 2000 ] || fail "cliprec recorded $(stat -c %s "$work/rec.raw") bytes"

# man finds every page in the tree and renders it.
for program in "${programs[@]}"; do
  run MANPATH="$tree/share/man" MANPAGER=cat MANWIDTH=80 man "$program" >"$work/page.txt" 2>&1 ||
    fail "man $program: $(head -3 "$work/page.txt")"
  grep -q -i "^ *$program " "$work/page.txt" || fail "man $program shows no NAME line"
done

echo "installed tree: ${#programs[@]} programs, $(wc -l <"$work/expected") files, runs from $tree"
