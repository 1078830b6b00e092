#!/usr/bin/env bash
# Measures what the resident hotclip costs: the CPU time of its background process (from
# /proc/PID/stat) over 20 s while it waits for the left Shift key, then over 20 s while it plays
# its clip again and again (the key, a file here, pressed every 3 s). The speaker goes to the
# null sink, or to the sound device with SPEAKER=auto.
# Usage: cpu_use.sh [PATH_TO_HOTCLIP]   (default: build/release/tools/hotclip/hotclip)
# Runs for about 45 s. The idle target is below 0.2 % of one core.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
hotclip=$(realpath "${1:-$repo/build/release/tools/hotclip/hotclip}")
[ -x "$hotclip" ] || { echo "cpu_use.sh: no hotclip program at $hotclip" >&2; exit 1; }

measure_s=20
idle_target_percent=0.2
press_every_s=3

work=$(mktemp -d "${TMPDIR:-/tmp}/hotclip-bench.XXXXXX")
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo 0 >"$work/shift"
XDG_RUNTIME_DIR=$work PCSIM_SHIFT="file:$work/shift" PCSIM_SPEAKER="${SPEAKER:-null}" "$hotclip"
pid=$(cat "$work/hotclip.pid")
clock_ticks=$(getconf CLK_TCK)

# utime + stime of the whole process (every thread), in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

# Prints the share of one core used over measure_s seconds while `$1` runs beside it.
measure() {
    local before after
    before=$(cpu_ticks)
    "$@"
    after=$(cpu_ticks)
    awk -v used="$((after - before))" -v hz="$clock_ticks" -v s="$measure_s" \
        'BEGIN { printf "%.3f", 100 * used / hz / s }'
}

wait_idle() { sleep "$measure_s"; }
keep_playing() {
    local end=$((SECONDS + measure_s))
    while ((SECONDS < end)); do
        echo 1 >"$work/shift"
        sleep 0.3
        echo 0 >"$work/shift"
        sleep "$((press_every_s))"
    done
}

sleep 3  # start-up done and settled (a sound device is let go 2 s after start-up)
idle=$(measure wait_idle)
playing=$(measure keep_playing)
echo "hotclip resident process, share of one core over ${measure_s} s each:"
echo "  idle (waiting for left Shift):  ${idle} %   (target below ${idle_target_percent} %)"
echo "  playing the clip every ${press_every_s} s:   ${playing} %"
kill -TERM "$pid"
pid=
