#!/usr/bin/env bash
# Times rawtodb against `xxd -i` on one 16 MiB random file, best of several runs each, and prints
# how many times as fast rawtodb is. Both write into a file in the same temporary folder.
# Usage: compare_xxd.sh PATH_TO_RAWTODB [RUNS]; TMPDIR chooses where the files go.
set -euo pipefail

rawtodb=${1:?usage: compare_xxd.sh PATH_TO_RAWTODB [RUNS]}
runs=${2:-7}
source_bytes=$((16 * 1024 * 1024))

work=$(mktemp -d "${TMPDIR:-/tmp}/rawtodb-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c "$source_bytes" /dev/urandom >"$work/source.bin"

# Prints the wall time of one run of the command in microseconds.
time_once() {
    local start end
    start=$EPOCHREALTIME
    "$@"
    end=$EPOCHREALTIME
    echo $(( ${end/./} - ${start/./} ))
}

run_rawtodb() {
    local message
    message=$("$rawtodb" "$work/source.bin" "$work/rawtodb.asm")
    [ "$message" = "File conversion successful." ] || { echo "rawtodb: $message" >&2; exit 1; }
}

run_xxd() { xxd -i "$work/source.bin" >"$work/xxd.h"; }

best_rawtodb=
best_xxd=
# The two alternate, so that a slow patch of the machine weighs on both alike. Each run writes a
# new file: the time of truncating the previous run's output is no part of the conversion.
for ((run = 0; run < runs; run++)); do
    rm -f "$work/rawtodb.asm" "$work/xxd.h"
    t=$(time_once run_rawtodb)
    [ -z "$best_rawtodb" ] || [ "$t" -lt "$best_rawtodb" ] && best_rawtodb=$t
    t=$(time_once run_xxd)
    [ -z "$best_xxd" ] || [ "$t" -lt "$best_xxd" ] && best_xxd=$t
done

awk -v fs="$(stat -f -c %T "$work")" -v r="$best_rawtodb" -v x="$best_xxd" -v runs="$runs" -v mib=$((source_bytes >> 20)) 'BEGIN {
    printf "source: %d MiB of random bytes, best of %d runs each, output on %s\n", mib, runs, fs
    printf "rawtodb: %8.3f s\n", r / 1e6
    printf "xxd -i:  %8.3f s\n", x / 1e6
    printf "rawtodb is %.2f times as fast as xxd -i\n", x / r
}'
