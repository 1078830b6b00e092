#!/usr/bin/env bash
# Makes samples/hello.raw: a phrase spoken by espeak-ng, recorded through the kit's own WAV
# digitizer (its default front end) on COM1 with cliprec. Run from a built tree:
# samples/make-hello.sh build/release
set -euo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
speech=$(mktemp --suffix=.wav)
trap 'rm -f "$speech"' EXIT
espeak-ng -s 140 -w "$speech" "Hello. This is the Kestrune kit, speaking one bit at a time."
PCSIM_SPEAKER=null PCSIM_COM1="wav:$speech" "$build/tools/cliprec/cliprec" "$here/hello.raw" 6 1
