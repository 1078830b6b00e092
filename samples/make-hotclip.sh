#!/usr/bin/env bash
# Makes samples/hotclip.raw, the clip built into hotclip: a short phrase spoken by espeak-ng,
# recorded through the kit's own WAV digitizer on COM1 with cliprec, then cut or padded with
# silence to exactly 5,697 bytes (2.75 seconds). Run from a built tree:
#   samples/make-hotclip.sh build/release
set -euo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
clip_bytes=5697
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
espeak-ng -s 150 -w "$work/speech.wav" "Hot clip. Left shift speaks."
PCSIM_SPEAKER=null PCSIM_COM1="wav:$work/speech.wav" \
    "$build/tools/cliprec/cliprec" "$work/recorded.raw" 3 1 >/dev/null
# truncate cuts a longer recording and pads a shorter one with zero bytes, which are silence.
truncate -s "$clip_bytes" "$work/recorded.raw"
mv "$work/recorded.raw" "$here/hotclip.raw"
