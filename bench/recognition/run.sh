#!/usr/bin/env bash
# Recognition benchmark: how well a speech recogniser understands speech after each way through
# the kit. espeak-ng speaks the sentences in sentences.txt; pocketsphinx (US English model)
# recognises each condition; the word error rate is printed per condition:
#   original   the speech itself
#   plain      the old plain comparator: cliprec from a wav:FILE,plain digitizer, then clipplay
#   kit        the front end: cliprec from a wav:FILE digitizer, then clipplay into a WAV
#   clipconv   clipconv import, then clipconv export
# and the time clipconv import takes for a 10-minute WAV file.
#
# The recogniser's language model is its own US English one (VOCABULARY=open, the default) or,
# with VOCABULARY=closed, a list of the sentences' own words with equal chances, in any order:
# the recogniser's acoustic model then decides alone which words it hears, a sharper test of
# what the sound keeps. Debian's model ships without its mixture weights (a compressed
# "sendump" instead), which sphinxtrain's bw needs, so the acoustic model is not adapted.
#
# Run from the source tree after a release build: bench/recognition/run.sh [build/release]
# Needs espeak-ng, sox, pocketsphinx and pocketsphinx-en-us (scripts/debian-packages.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs_at_once=4

cliprec="$build/tools/cliprec/cliprec"
clipplay="$build/tools/clipplay/clipplay"
clipconv="$build/tools/clipconv/clipconv"
for program in "$cliprec" "$clipplay" "$clipconv"; do
    [[ -x $program ]] || { echo "run.sh: $program is not built" >&2; exit 1; }
done

mapfile -t sentences < "$here/sentences.txt"
conditions=(original plain kit clipconv)

# The speech, at espeak-ng's own rate (22,050 Hz).
for i in "${!sentences[@]}"; do
    espeak-ng -s 150 -w "$work/$i.original.wav" "${sentences[$i]}"
done

# Through the kit in real time, as a user would: record from the digitizer, play to a WAV file.
through_kit() {
    local i=$1 condition=$2 options=$3
    local seconds
    seconds=$(soxi -D "$work/$i.original.wav" | awk '{ print int($1) + 1 }')
    PCSIM_SPEAKER=null PCSIM_COM1="wav:$work/$i.original.wav$options" \
        "$cliprec" "$work/$i.$condition.raw" "$seconds" 1 > /dev/null
    PCSIM_SPEAKER="wav:$work/$i.$condition.wav" "$clipplay" "$work/$i.$condition.raw" \
        < /dev/null > /dev/null
}

through_clipconv() {
    local i=$1
    "$clipconv" import "$work/$i.original.wav" "$work/$i.clipconv.raw"
    "$clipconv" export "$work/$i.clipconv.raw" "$work/$i.clipconv.wav"
}

running=0
for i in "${!sentences[@]}"; do
    through_kit "$i" plain ",plain" &
    through_kit "$i" kit "" &
    through_clipconv "$i" &
    running=$((running + 3))
    if ((running >= 3 * jobs_at_once)); then wait; running=0; fi
done
wait

model=/usr/share/pocketsphinx/model/en-us
printf '%s\n' "${sentences[@]}" > "$work/references.txt"
language_model="$model/en-us.lm.bin"
if [[ ${VOCABULARY:-open} == closed ]]; then
    language_model="$work/closed.arpa"
    python3 "$here/closed_vocabulary.py" "$work/references.txt" > "$language_model"
fi
echo "vocabulary ${VOCABULARY:-open}"
echo "condition  errors  words  WER %"
for condition in "${conditions[@]}"; do
    : > "$work/$condition.hypotheses.txt"
    for i in "${!sentences[@]}"; do
        sox "$work/$i.$condition.wav" -r 16000 -c 1 -b 16 "$work/$i.$condition.16k.wav" 2> /dev/null
        pocketsphinx_continuous -infile "$work/$i.$condition.16k.wav" -hmm "$model/en-us" \
            -lm "$language_model" -dict "$model/cmudict-en-us.dict" -logfn /dev/null \
            | tr '\n' ' ' >> "$work/$condition.hypotheses.txt"
        echo >> "$work/$condition.hypotheses.txt"
    done
    read -r errors words rate < <(python3 "$here/wer.py" "$work/references.txt" \
        "$work/$condition.hypotheses.txt")
    printf '%-10s %6s %6s %6s\n' "$condition" "$errors" "$words" "$rate"
done

# clipconv import of ten minutes of speech.
sox "$work"/*.original.wav "$work/all.wav"
sox "$work/all.wav" "$work/ten.wav" repeat 30 trim 0 600
start=$(date +%s.%N)
"$clipconv" import "$work/ten.wav" "$work/ten.raw"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" \
    'BEGIN { printf "clipconv import of 600 s of speech: %.3f s, %.0f times real time\n", e - s, 600 / (e - s) }'
