#!/usr/bin/env bash
# Measures what the running editor costs while its counters are live: the CPU time of the
# kestrune process over 5 s (from /proc/PID/stat), its wake-ups a second in all its threads
# (context switches, from /proc/PID/task/*/status) and the bytes it writes to its terminal per
# second, first while it waits with nothing running, then while it records from a WAV
# digitizer, then while it plays. While it waits, each thread's wake-ups are shown too. The
# editor runs in a detached tmux session of 80 x ROWS with the speaker silenced; its terminal
# output is counted through tmux pipe-pane.
# Usage: cpu_use.sh [PATH_TO_KESTRUNE [ROWS]]   (default: build/release/editor/kestrune, 25)
# Needs tmux and sox. Runs for about 40 s. The target is below 5 % of one core.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
kestrune=$(realpath "${1:-$repo/build/release/editor/kestrune}")
rows=${2:-25}
[ -x "$kestrune" ] || { echo "cpu_use.sh: no kestrune program at $kestrune" >&2; exit 1; }
for tool in tmux sox; do
    command -v "$tool" >/dev/null || { echo "cpu_use.sh: $tool is needed" >&2; exit 1; }
done

measure_s=5
target_percent=5
# A 32 KB buffer fills in under 16 s of recording, so that the recording wraps to the start
# and leaves data after the position to play.
free_kb=32
fill_s=17

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-bench.XXXXXX")
session="kestrune-bench-$$"
# A tmux server of its own: a shared one, busy with other sessions, may reap the editor late.
tmux() { command tmux -L "$session" "$@"; }
cleanup() {
    tmux kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The digitizer hears a tone that swells and fades, so the recorded bits keep changing.
sox -q -n -r 48000 -c 1 "$work/voice.wav" synth 60 sine 300 tremolo 3 80
touch "$work/terminal.out"

# The pane stays after the editor ends, so that its exit status can be read.
tmux new-session -d -s "$session" -x 80 -y "$rows" \
    "exec env PCSIM_SPEAKER=null PCSIM_COM1=wav:$work/voice.wav PCSIM_FREE_KB=$free_kb '$kestrune'"
tmux set-option -t "$session" remain-on-exit on >/dev/null
tmux pipe-pane -t "$session" -o "cat >> '$work/terminal.out'"
pid=$(tmux display-message -p -t "$session" '#{pane_pid}')
clock_ticks=$(getconf CLK_TCK)

screen() { tmux capture-pane -p -t "$session"; }
pane() { tmux display-message -p -t "$session" "#{$1}"; }

# Waits up to 5 s for the text to appear on the editor's screen.
wait_for() {
    local text=$1
    for ((i = 0; i < 50; i++)); do
        screen | grep -F "$text" >/dev/null && return 0
        [ "$(pane pane_dead)" = 1 ] && break
        sleep 0.1
    done
    [ "$(pane pane_dead)" = 1 ] &&
        echo "cpu_use.sh: the editor ended with status $(pane pane_dead_status)" >&2
    echo "cpu_use.sh: the editor never showed \"$text\"; its screen:" >&2
    screen >&2
    exit 1
}

# User plus system time of a stat file, in clock ticks (fields 14 and 15 of the stat line,
# counted after the command name's closing parenthesis).
stat_ticks() {
    local stat
    stat=$(<"$1")
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $((fields[11] + fields[12]))
}
# The whole process, and its main thread alone (the one that runs the editor's own code; the
# others are the machine's real-time clock and the sound output).
cpu_ticks() { stat_ticks "/proc/$pid/stat"; }
main_thread_ticks() { stat_ticks "/proc/$pid/task/$pid/stat"; }

wall_us() { echo "${EPOCHREALTIME/./}"; }

# Context switches of one task, voluntary and not: each is a wake-up of the thread.
task_switches() {
    awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }' "$1/status" 2>/dev/null ||
        echo 0
}
# "TID NAME SWITCHES" for each thread of the editor.
thread_switches() {
    local task
    for task in /proc/"$pid"/task/*; do
        echo "${task##*/} $(<"$task/comm") $(task_switches "$task")"
    done
}
all_switches() { thread_switches | awk '{ n += $NF } END { print n + 0 }'; }

measure() {
    local label=$1 per_thread=${2:-} t0 t1 c0 c1 m0 m1 b0 b1 w0 w1 threads0
    threads0=$(thread_switches)
    t0=$(wall_us); c0=$(cpu_ticks); m0=$(main_thread_ticks); b0=$(stat -c %s "$work/terminal.out")
    w0=$(all_switches)
    sleep "$measure_s"
    t1=$(wall_us); c1=$(cpu_ticks); m1=$(main_thread_ticks); b1=$(stat -c %s "$work/terminal.out")
    w1=$(all_switches)
    awk -v label="$label" -v dt=$((t1 - t0)) -v dc=$((c1 - c0)) -v dm=$((m1 - m0)) \
        -v hz="$clock_ticks" -v db=$((b1 - b0)) -v target="$target_percent" \
        -v dw=$((w1 - w0)) 'BEGIN {
        seconds = dt / 1e6
        percent = 100 * (dc / hz) / seconds
        printf "%-27s CPU %5.2f %% of one core, %s (main thread %5.2f %%)   terminal %6.0f bytes/s   wake-ups %6.1f/s\n",
            label, percent, percent < target ? "below " target " %" : "ABOVE " target " %",
            100 * (dm / hz) / seconds, db / seconds, dw / seconds
    }'
    [ -n "$per_thread" ] || return 0
    # A thread that ended or began meanwhile counts from zero.
    join <(echo "$threads0" | sort) <(thread_switches | sort) |
        awk -v seconds="$(((t1 - t0) / 1000))" '{
            printf "    thread %-8s %-16s wake-ups %6.1f/s\n", $1, $2, ($NF - $3) * 1000 / seconds
        }'
}

wait_for "Press <Esc> for editor screen"
tmux send-keys -t "$session" Escape
wait_for "Stopped"
sleep 1
measure "stopped, waiting for a key" per_thread

tmux send-keys -t "$session" IC
wait_for "Recording"
sleep 1
measure "recording"
sleep $((fill_s - measure_s - 1))
tmux send-keys -t "$session" Space
wait_for "Stopped"

tmux send-keys -t "$session" Enter
wait_for "Playing"
sleep 1
measure "playing"

tmux send-keys -t "$session" Space
wait_for "Stopped"
tmux send-keys -t "$session" Escape
wait_for "Exit anyway?"
tmux send-keys -t "$session" y
for ((i = 0; i < 50; i++)); do
    if [ "$(pane pane_dead)" = 1 ]; then
        status=$(pane pane_dead_status)
        # tmux may mark the pane dead a moment before it has the status.
        [ -z "$status" ] && { sleep 0.1; continue; }
        [ "$status" = 0 ] && exit 0
        echo "cpu_use.sh: the editor ended with status $status" >&2
        exit 1
    fi
    sleep 0.1
done
echo "cpu_use.sh: the editor did not end after Esc and y; its screen:" >&2
screen >&2
exit 1
