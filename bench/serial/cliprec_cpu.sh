#!/usr/bin/env bash
# Measures what a recording from a serial digitizer costs: cliprec records 10 s from the
# preloaded stand-in port (the test stand-in, whose CTS line follows a clip's bits in real
# time), pinned to two cores, while stress-ng keeps one of them busy. Each round prints the
# CPU of the cliprec process in % of one core (user + system over its wall time, from
# GNU time, which takes them from the child's rusage) and the share of the recorded bits that
# match the clip at its best phase, exactly and to within one tick (a bit beside a change of the
# line taking the level from its other side, as a sampler that wakes a varying few tens of
# microseconds late gives where the ticks fall near the line's changes). The stand-in is run in each of its ways: with the modem
# line wait and counters (as a 16550 or ftdi_sio port), with the counters only (as cp210x),
# and with neither (as a port that only answers TIOCMGET).
# Usage: cliprec_cpu.sh [BUILD_DIR] [ROUNDS]   (default: build/release, 3)
# Needs stress-ng, taskset, GNU time and python3. The targets: at most 5 % of a core, at least
# 99 % of the bits right.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "${1:-$repo/build/release}")
rounds=${2:-3}
cliprec="$build/tools/cliprec/cliprec"
standin="$build/tests/serial/libserial_standin.so"
pattern="$repo/samples/hotclip.raw"
for file in "$cliprec" "$standin"; do
    [ -e "$file" ] || { echo "cliprec_cpu.sh: $file is missing: build the release preset" >&2; exit 1; }
done
for tool in stress-ng taskset python3; do
    command -v "$tool" >/dev/null || { echo "cliprec_cpu.sh: $tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "cliprec_cpu.sh: GNU time (/usr/bin/time) is needed" >&2; exit 1; }

seconds=10
cores=${KIT_BENCH_CORES:-0,1}
busy_core=${cores%%,*}
work=$(mktemp -d "${TMPDIR:-/tmp}/serial-bench.XXXXXX")
stress_pid=
cleanup() {
    [ -n "$stress_pid" ] && kill "$stress_pid" 2>/dev/null && wait "$stress_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

stress-ng --quiet --cpu 1 --taskset "$busy_core" --timeout 0 &
stress_pid=$!

# The shares of the recording's bits equal to the pattern's, exactly and to within a tick, at the
# pattern's best phase.
bits_right() {
    python3 - "$1" "$pattern" <<'PY'
import sys
rec = open(sys.argv[1], "rb").read()
pat = open(sys.argv[2], "rb").read()
def bits(data):
    return [(byte >> (7 - i)) & 1 for byte in data for i in range(8)]
r, p = bits(rec), bits(pat)
if not r:
    print("0.00 0.00"); sys.exit()
n = len(p)
probe = min(4096, len(r))
best = max(range(n), key=lambda s: sum(r[i] == p[(s + i) % n] for i in range(probe)))
same = sum(r[i] == p[(best + i) % n] for i in range(len(r)))
def near(i):
    at = (best + i) % n
    return r[i] == p[at] or p[at - 1] != p[at] or p[(at + 1) % n] != p[at]
close = sum(near(i) for i in range(len(r)))
print(f"{100.0 * same / len(r):10.2f} {100.0 * close / len(r):10.2f}")
PY
}

printf '%-9s %5s %10s %10s %10s\n' way round "cpu %core" "bits ok %" "to a tick"
for way in wait counters none; do
    for round in $(seq 1 "$rounds"); do
        out="$work/take.raw"
        rm -f "$out"
        /usr/bin/time -o "$work/time.txt" -f '%U %S %e' \
            taskset -c "$cores" env LD_PRELOAD="$standin" KIT_STANDIN_PATH=/dev/kit-standin-serial \
            KIT_STANDIN_PATTERN="$pattern" KIT_STANDIN_LINE_WAIT="$way" \
            PCSIM_COM1=/dev/kit-standin-serial PCSIM_SPEAKER=null \
            "$cliprec" "$out" "$seconds" 1 </dev/null >"$work/said.txt" 2>&1 ||
            { echo "cliprec failed:"; cat "$work/said.txt"; exit 1; }
        read -r user system wall <"$work/time.txt"
        cpu=$(python3 -c "print(f'{100 * ($user + $system) / $wall:.1f}')")
        printf '%-9s %5d %10s %s\n' "$way" "$round" "$cpu" "$(bits_right "$out")"
    done
done
