#!/usr/bin/env bash
# Every program with just enough address space to load (ulimit -v in fine steps from where the
# loader first gets through): where its own code runs out of memory, it ends with status 1 and
# the one line "NAME: out of memory" (or another reason), never an abort or a core. Only the
# loader's own failures before main (status 127, or a crash with nothing said in the first few
# kilobytes above its refusal) and those of the libraries' constructors that run before main
# (libgomp's, which clipconv loads through its audio libraries, says "libgomp: Out of memory"
# and exits with 1) are let pass: nothing of the program runs there.
#   memory_edge_test.sh BUILD_DIR [--sanitized]
set -uo pipefail
build=$(cd "$1" && pwd) || exit 1
if [ "${2:-}" = --sanitized ]; then
  echo "skipped: the sanitizers' shadow memory does not run under an address-space limit"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export PCSIM_SPEAKER=null PCSIM_COM1=none PCSIM_SHIFT=file:/dev/null XDG_RUNTIME_DIR=$work
head -c 520 /dev/urandom >clip.raw
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The exit status under `limit` KB; err.txt holds standard error.
run_under() {
  local limit=$1
  shift
  (ulimit -v "$limit"; exec timeout 20 "$@" </dev/null >/dev/null 2>err.txt) 2>/dev/null
  local status=$?
  if [ -s hotclip.pid ]; then
    kill "$(cat hotclip.pid)" 2>/dev/null
    for _ in $(seq 50); do [ -e hotclip.pid ] || break; sleep 0.1; done
    rm -f hotclip.pid
  fi
  rm -f out.asm out.wav
  return "$status"
}

# The lowest limit, in KB, under which the loader no longer refuses the program.
loader_edge() {
  local low=1000 high=200000 middle
  while [ $((high - low)) -gt 4 ]; do
    middle=$(((low + high) / 2))
    run_under "$middle" "$@"
    if [ $? = 127 ]; then low=$middle; else high=$middle; fi
  done
  echo "$high"
}

# Limits from the loader's edge up 640 KB in steps of 8 KB.
sweep() {
  local name=$1 edge limit status
  shift
  edge=$(loader_edge "$@")
  for limit in $(seq "$edge" 8 $((edge + 640))); do
    run_under "$limit" "$@"
    status=$?
    case $status in
      0 | 127) ;;
      1)
        if grep -v '^$' err.txt | grep -qxE 'libgomp: Out of memory allocating [0-9]+ bytes' &&
          [ "$(grep -c -v '^$' err.txt)" = 1 ]; then
          continue
        fi
        [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^$name: " err.txt ||
          fail "$name under $limit KB: $(head -c 300 err.txt)"
        ;;
      139)
        [ "$limit" -lt $((edge + 64)) ] && [ ! -s err.txt ] ||
          fail "$name under $limit KB crashed: $(head -c 300 err.txt)"
        ;;
      *) fail "$name under $limit KB ended with status $status: $(head -c 300 err.txt)" ;;
    esac
  done
}

sweep rawtodb "$build/tools/rawtodb/rawtodb" clip.raw out.asm
sweep clipplay "$build/tools/clipplay/clipplay" clip.raw
sweep cliprec "$build/tools/cliprec/cliprec" rec.raw 1
sweep clipconv "$build/tools/clipconv/clipconv" export clip.raw out.wav
sweep kestrune "$build/editor/kestrune" clip.raw
sweep hotclip "$build/tools/hotclip/hotclip"

[ "$failures" = 0 ] || exit 1
echo "every program ended cleanly just above the loader's limit"
