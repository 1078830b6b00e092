#!/usr/bin/env bash
# What a resident hotclip costs at rest when it follows the left Shift key through an X server
# (a private Xvfb, as on a desktop whose input devices this user cannot read): for each hotclip
# program named, its wake-ups a second (the context switches of all its threads, from
# /proc/PID/task/*/status), its CPU and the X server's CPU over the same seconds (both from
# schedstat, in nanoseconds), beside the X server's CPU with no client at all. The programs are
# measured in turns, ROUNDS times, so that the machine's load falls on them alike; the figures
# are the medians of the rounds.
# Usage: x11_at_rest.sh [HOTCLIP...]   (default: build/release/tools/hotclip/hotclip)
#   SECONDS_EACH (default 10) and ROUNDS (default 3) set the lengths.
# The busiest thread's wake-ups tell which of its threads the rest come from.
# Runs for about ROUNDS * (programs + 1) * (SECONDS_EACH + 3) seconds.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -gt 0 ] || set -- "$repo/build/release/tools/hotclip/hotclip"
programs=()
for program in "$@"; do
    program=$(realpath "$program")
    [ -x "$program" ] || { echo "x11_at_rest.sh: no hotclip program at $program" >&2; exit 1; }
    programs+=("$program")
done
seconds_each=${SECONDS_EACH:-10}
rounds=${ROUNDS:-3}
settle_s=3

command -v Xvfb >/dev/null || { echo "x11_at_rest.sh: Xvfb is not installed" >&2; exit 1; }
for device in /dev/input/event*; do
    if [ -r "$device" ]; then
        echo "x11_at_rest.sh: $device is readable, so hotclip would read the kernel's keyboards" \
            "rather than the X server" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/hotclip-x11-bench.XXXXXX")
xvfb_pid=
hotclip_pid=
cleanup() {
    [ -n "$hotclip_pid" ] && kill "$hotclip_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The X server tells the display number it took through a pipe once it is ready.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -nolisten tcp -screen 0 640x480x24 2>/dev/null &
xvfb_pid=$!
read -r -t 10 display_number <&"$display_fd" || {
    echo "x11_at_rest.sh: Xvfb did not start" >&2
    exit 1
}
exec {display_fd}<&-
display=":$display_number"

# Nanoseconds on a processor, all threads of process $1 together.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { print sum + 0 }'; }
# Context switches, voluntary and not, all threads of process $1 together.
switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(non)?voluntary_ctxt_switches:/ { sum += $2 } END { print sum + 0 }'
}

# "thread-id context-switches" for each thread of process $1.
thread_switches() {
    local task
    for task in /proc/"$1"/task/*; do
        awk -v id="${task##*/}" '/^(non)?voluntary_ctxt_switches:/ { sum += $2 }
            END { print id, sum + 0 }' "$task/status" 2>/dev/null || true
    done
}

# Prints "wake-ups/s busiest-thread's hotclip-CPU% server-CPU%" over seconds_each for process
# $1 (none: "-").
measure() {
    local pid=$1 switches_before cpu_before server_before
    if [ "$pid" != - ]; then
        switches_before=$(switches "$pid")
        thread_switches "$pid" >"$work/threads_before"
        cpu_before=$(cpu_ns "$pid")
    fi
    server_before=$(cpu_ns "$xvfb_pid")
    sleep "$seconds_each"
    local server_after
    server_after=$(cpu_ns "$xvfb_pid")
    if [ "$pid" = - ]; then
        awk -v s="$seconds_each" -v x="$((server_after - server_before))" \
            'BEGIN { printf "- - - %.4f\n", 100 * x / 1e9 / s }'
        return
    fi
    local busiest
    busiest=$(thread_switches "$pid" | awk 'NR == FNR { before[$1] = $2; next }
        { if ($2 - before[$1] > most) most = $2 - before[$1] } END { print most + 0 }' \
        "$work/threads_before" -)
    awk -v s="$seconds_each" -v w="$(($(switches "$pid") - switches_before))" -v b="$busiest" \
        -v c="$(($(cpu_ns "$pid") - cpu_before))" -v x="$((server_after - server_before))" \
        'BEGIN { printf "%.2f %.2f %.4f %.4f\n", w / s, b / s, 100 * c / 1e9 / s, 100 * x / 1e9 / s }'
}

# One resident hotclip on the display, measured, then stopped.
measure_program() {
    local program=$1
    rm -f "$work/hotclip.pid"
    XDG_RUNTIME_DIR=$work PCSIM_SHIFT=auto PCSIM_SPEAKER=null DISPLAY=$display "$program"
    hotclip_pid=$(cat "$work/hotclip.pid")
    sleep "$settle_s"
    measure "$hotclip_pid"
    kill -TERM "$hotclip_pid"
    while kill -0 "$hotclip_pid" 2>/dev/null; do sleep 0.1; done
    hotclip_pid=
}

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

labels=("no client" "${programs[@]}")
declare -A results=()
for ((round = 1; round <= rounds; ++round)); do
    sleep "$settle_s"
    results["no client"]+="$(measure -)"$'\n'
    for program in "${programs[@]}"; do
        results[$program]+="$(measure_program "$program")"$'\n'
    done
done

echo "hotclip at rest under Xvfb, medians of $rounds rounds of $seconds_each s:"
row() { printf '  %-11s %-15s %-14s %-15s %s\n' "$@"; }
row "wake-ups/s" "busiest thread" "hotclip CPU %" "X server CPU %" "program"
for label in "${labels[@]}"; do
    lines=${results[$label]}
    column() { printf '%s' "$lines" | awk -v c="$1" 'NF { print $c }' | median; }
    row "$(column 1)" "$(column 2)" "$(column 3)" "$(column 4)" "$label"
done
