#!/usr/bin/env bash
# Peak memory (maximum resident set size) and time of clipconv import for inputs that stress
# its buffers: the lowest rate it takes (each input sample becomes 33 of the front end's), a
# file of 1,024 channels, a long 44.1 kHz stereo file and a 192 kHz one; the goal is 64 MB
# whatever the declared rate, length or channel count.
#   bench/clipconv/import_memory.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import struct, sys
def wav(path, rate, channels, frames):
    data_size = frames * channels * 2
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * 2, channels * 2, 16)
    with open(path, 'wb') as out:
        out.write(b'RIFF' + struct.pack('<I', 36 + data_size) + b'WAVE' + b'fmt ' +
                  struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', data_size))
        block = bytes(65536)
        left = data_size
        while left:
            out.write(block[:min(left, len(block))])
            left -= min(left, len(block))
folder = sys.argv[1]
wav(folder + '/lowest-rate-10min.wav', 1000, 1, 600 * 1000)
wav(folder + '/1024-channels.wav', 48000, 1024, 48000 // 2)
wav(folder + '/stereo-10min.wav', 44100, 2, 600 * 44100)
wav(folder + '/192k-1min.wav', 192000, 1, 60 * 192000)
PY
printf '%-24s %12s %10s\n' input "peak RSS MB" seconds
for input in lowest-rate-10min 1024-channels stereo-10min 192k-1min; do
  /usr/bin/time -f '%M %e' -o "$work/time.txt" \
    "$build/tools/clipconv/clipconv" import "$work/$input.wav" "$work/out.raw"
  read -r peak_kb seconds <"$work/time.txt"
  printf "%-24s %12s %10s\n" "$input" "$((peak_kb / 1024)).$(((peak_kb % 1024) * 10 / 1024))" "$seconds"
done
