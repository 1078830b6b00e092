#!/usr/bin/env bash
# Measures what a recording from a serial digitizer costs: cliprec records 10 s from the
# preloaded stand-in port (the test stand-in, whose CTS line follows a clip's bits in real
# time, each bit a little longer than the PC's sample tick so that the ticks meet the line's
# changes at every phase, as on a real line), pinned to two cores while stress-ng keeps one of
# them busy, and then on all the given cores with nothing else. Each round prints the CPU of
# the cliprec process in % of one core (user + system over its wall time, from GNU time, which
# takes them from the child's rusage), its voluntary context switches a second, and the share of
# the recorded bits that are exactly the line's at their ticks' moments (at the best start
# phase). Beside it, the peer: a program that follows the same line doing nothing but wake (for
# each change, or at each tick's moment), which is what the wake-ups alone cost on this
# machine. The stand-in is run in each of its ways: with the modem line wait and counters (as a
# 16550 or ftdi_sio port), with the counters only (as cp210x), and with neither (as a port that
# only answers TIOCMGET).
# Usage: cliprec_cpu.sh [BUILD_DIR] [ROUNDS]   (default: build/release, 3)
# KIT_BENCH_CORES (default 0,1) are the two loaded cores, the first of them kept busy;
# KIT_BENCH_ALL_CORES (default: every core this shell may use) the unloaded run's.
# Needs stress-ng, taskset, GNU time and python3. The targets: at most 5 % of a core, at least
# 99 % of the bits right.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "${1:-$repo/build/release}")
rounds=${2:-3}
cliprec="$build/tools/cliprec/cliprec"
standin="$build/tests/serial/libserial_standin.so"
measure="$build/tests/serial/serial_bits_right"
floor="$build/bench/serial/line_follower_floor"
pattern="$repo/samples/hotclip.raw"
for file in "$cliprec" "$standin" "$measure" "$floor"; do
    [ -e "$file" ] || { echo "cliprec_cpu.sh: $file is missing: build the release preset" >&2; exit 1; }
done
for tool in stress-ng taskset python3; do
    command -v "$tool" >/dev/null || { echo "cliprec_cpu.sh: $tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "cliprec_cpu.sh: GNU time (/usr/bin/time) is needed" >&2; exit 1; }

seconds=10
drift_ppm=100
loaded_cores=${KIT_BENCH_CORES:-0,1}
busy_core=${loaded_cores%%,*}
all_cores=${KIT_BENCH_ALL_CORES:-$(taskset -pc $$ | sed 's/.*: //')}
device=/dev/kit-standin-serial
work=$(mktemp -d "${TMPDIR:-/tmp}/serial-bench.XXXXXX")
stress_pid=
stop_stress() {
    if [ -n "$stress_pid" ]; then
        kill "$stress_pid" 2>/dev/null || true
        wait "$stress_pid" 2>/dev/null || true
    fi
    stress_pid=
}
cleanup() {
    stop_stress
    rm -rf "$work"
}
trap cleanup EXIT

# Runs a command on `cores` beside the stand-in answering `way`; prints its CPU in % of a core
# and its voluntary context switches a second.
cost_of() {
    local cores=$1 way=$2
    shift 2
    /usr/bin/time -o "$work/time.txt" -f '%U %S %e %w' \
        taskset -c "$cores" env LD_PRELOAD="$standin" KIT_STANDIN_PATH="$device" \
        KIT_STANDIN_PATTERN="$pattern" KIT_STANDIN_LINE_WAIT="$way" \
        KIT_STANDIN_DRIFT_PPM="$drift_ppm" PCSIM_COM1="$device" PCSIM_SPEAKER=null \
        "$@" </dev/null >"$work/said.txt" 2>&1 ||
        { echo "cliprec_cpu.sh: $* failed:" >&2; cat "$work/said.txt" >&2; exit 1; }
    read -r user system wall switches <"$work/time.txt"
    python3 -c "print(f'{100 * ($user + $system) / $wall:.1f} {$switches / $wall:.0f}')"
}

# The peer's way of following a line that the stand-in answers `way`.
floor_way() {
    [ "$1" = wait ] && echo wait || echo pace
}

run_rounds() {
    local cores=$1 load=$2 cost cpu switches right peer
    for way in wait counters none; do
        for round in $(seq 1 "$rounds"); do
            rm -f "$work/take.raw"
            cost=$(cost_of "$cores" "$way" "$cliprec" "$work/take.raw" "$seconds" 1)
            read -r cpu switches <<<"$cost"
            right=$("$measure" "$work/take.raw" "$pattern" "$drift_ppm")
            cost=$(cost_of "$cores" "$way" "$floor" "$device" "$seconds" "$(floor_way "$way")")
            read -r peer _ <<<"$cost"
            printf '%-12s %-9s %5d %10s %9s %10s %10s\n' "$load" "$way" "$round" "$cpu" \
                "$switches" "$right" "$peer"
        done
    done
}

printf '%-12s %-9s %5s %10s %9s %10s %10s\n' cores way round "cpu %core" "vcsw/s" "bits ok %" \
    "peer %core"
stress-ng --quiet --cpu 1 --taskset "$busy_core" --timeout 0 &
stress_pid=$!
run_rounds "$loaded_cores" "$loaded_cores+busy"
stop_stress
run_rounds "$all_cores" "$all_cores"
