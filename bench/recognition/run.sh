#!/usr/bin/env bash
# Recognition benchmark: how well a speech recogniser understands speech after each way through
# the kit. espeak-ng speaks the sentences; each condition passes them on:
#   original        the speech itself
#   plain           the old plain comparator: cliprec from a wav:FILE,plain digitizer, then
#                   clipplay into a WAV file, in real time as a user would
#   kit             the front end: cliprec from a wav:FILE digitizer, then clipplay
#   clipconv-plain  clipconv import --plain, then clipconv export (offline, sign alone)
#   clipconv        clipconv import, then clipconv export (offline, the front end)
# pocketsphinx with its US English model recognises them. As a listener gets used to a voice,
# its acoustic model is first adapted to each condition (four passes of MAP with sphinxtrain's
# bw and map_adapt) on the sentences of adaptation.txt, and then tested on those of sentences.txt,
# which neither the adaptation nor the tuning of the front end ever used. The word error rate
# of each condition is printed, then the time clipconv import takes for a 10-minute WAV file.
#
# CONDITIONS="original clipconv" measures only those. TEST_SENTENCES=tuning.txt tests on the
# sentences kept for tuning the front end, so that sentences.txt stays unseen by the tuning.
# VOCABULARY=closed gives the recogniser the test sentences' own words, equally likely in any
# order, instead of its language model. UNADAPTED=1 adds the figures before adaptation.
# ADAPTATION_MANNERS="150:50" speaks each adaptation sentence once (speed:pitch) instead of
# three ways.
#
# Run from the source tree after a release build: bench/recognition/run.sh [build/release]
# Needs espeak-ng, sox, pocketsphinx, pocketsphinx-en-us, sphinxtrain and sphinxbase-utils.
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
sphinxtrain=/usr/lib/sphinxtrain
model=/usr/share/pocketsphinx/model/en-us
read -r -a conditions <<< "${CONDITIONS:-original plain kit clipconv-plain clipconv}"
wanted() { [[ " ${conditions[*]} " == *" $1 "* ]]; }

# Sentence names: t0..t19 for the test, a0..a19 for the adaptation.
test_file=${TEST_SENTENCES:-$here/sentences.txt}
mapfile -t test_sentences < "$test_file"
mapfile -t adaptation_sentences < "$here/adaptation.txt"
names=()
for i in "${!test_sentences[@]}"; do
    espeak-ng -s 150 -w "$work/t$i.original.wav" "${test_sentences[$i]}"
    names+=("t$i")
done
# Each adaptation sentence in the same voice at a few speeds and pitches (speed:pitch), so
# that the adaptation has enough to go on.
read -r -a manners <<< "${ADAPTATION_MANNERS:-150:50 135:40 165:60}"
adaptation_names=()
adaptation_words=()
for i in "${!adaptation_sentences[@]}"; do
    for k in "${!manners[@]}"; do
        espeak-ng -s "${manners[$k]%:*}" -p "${manners[$k]#*:}" -w "$work/a${i}m$k.original.wav" \
            "${adaptation_sentences[$i]}"
        names+=("a${i}m$k")
        adaptation_names+=("a${i}m$k")
        adaptation_words+=("$(echo "${adaptation_sentences[$i]}" | tr 'A-Z' 'a-z' | tr -cd "a-z' ")")
    done
done

# Through the kit in real time: record from the digitizer, play into a WAV file.
through_kit() {
    local name=$1 condition=$2 options=$3 seconds
    seconds=$(soxi -D "$work/$name.original.wav" | awk '{ print int($1) + 1 }')
    PCSIM_SPEAKER=null PCSIM_COM1="wav:$work/$name.original.wav$options" \
        "$cliprec" "$work/$name.$condition.raw" "$seconds" 1 > /dev/null
    PCSIM_SPEAKER="wav:$work/$name.$condition.wav" "$clipplay" "$work/$name.$condition.raw" \
        < /dev/null > /dev/null
}

through_clipconv() {
    local name=$1 condition=$2 shift=$3
    "$clipconv" import $shift "$work/$name.original.wav" "$work/$name.$condition.raw"
    "$clipconv" export "$work/$name.$condition.raw" "$work/$name.$condition.wav"
}

running=0
for name in "${names[@]}"; do
    if wanted plain; then through_kit "$name" plain ",plain" & fi
    if wanted kit; then through_kit "$name" kit "" & fi
    if wanted clipconv-plain; then through_clipconv "$name" clipconv-plain --plain & fi
    if wanted clipconv; then through_clipconv "$name" clipconv "" & fi
    running=$((running + 1))
    if ((running >= jobs_at_once)); then wait; running=0; fi
done
wait

# What the recogniser hears: 16 kHz, 16-bit, every condition of a sentence as long as the
# kit's recording of it (whole seconds), since the silence around an utterance moves the
# recogniser's normalisation and so its figures.
for name in "${names[@]}"; do
    seconds=$(soxi -D "$work/$name.original.wav" | awk '{ print int($1) + 1 }')
    for condition in "${conditions[@]}"; do
        sox "$work/$name.$condition.wav" -r 16000 -c 1 -b 16 "$work/$name.$condition.16k.wav" \
            pad 0 "$seconds" trim 0 "$seconds" 2> /dev/null
    done
done

# The model, with the mixture weights that bw needs written back from their compressed form.
mkdir "$work/model"
cp "$model/en-us/"{feat.params,means,variances,transition_matrices,noisedict,mdef} "$work/model/"
python3 "$here/sendump_to_mixw.py" "$model/en-us/sendump" "$work/model/mixture_weights"
pocketsphinx_mdef_convert -text "$model/en-us/mdef" "$work/model/mdef.txt" 2> /dev/null

language_model="$model/en-us.lm.bin"
if [[ ${VOCABULARY:-open} == closed ]]; then
    language_model="$work/closed.arpa"
    python3 "$here/closed_vocabulary.py" "$test_file" > "$language_model"
fi

# Adapts the model to one condition: the adapted model in $work/model-$condition.
adapt() {
    local condition=$1 folder="$work/adapt-$condition"
    mkdir "$folder"
    : > "$folder/fileids"
    : > "$folder/transcription"
    for k in "${!adaptation_names[@]}"; do
        local name=${adaptation_names[$k]}
        cp "$work/$name.$condition.16k.wav" "$folder/$name.wav"
        echo "$name" >> "$folder/fileids"
        echo "<s> ${adaptation_words[$k]} </s> ($name)" >> "$folder/transcription"
    done
    sphinx_fe -argfile "$work/model/feat.params" -samprate 16000 -c "$folder/fileids" \
        -di "$folder" -do "$folder" -ei wav -eo mfc -mswav yes > /dev/null 2>&1
    # A 1-bit voice is far from what the model knows: at first bw aligns only some of the
    # sentences. Each pass adapts the model on what it aligned, and aligns more the next time.
    local current="$work/model" pass
    for pass in 1 2 3 4; do
        local accumulated="$folder/pass$pass" adapted="$work/model-$condition-$pass"
        mkdir "$accumulated"
        "$sphinxtrain/bw" -hmmdir "$current" -moddeffn "$work/model/mdef.txt" -ts2cbfn .ptm. \
            -feat 1s_c_d_dd -svspec 0-12/13-25/26-38 -cmn batch -agc none \
            -abeam 1e-150 -bbeam 1e-150 \
            -dictfn "$model/cmudict-en-us.dict" -ctlfn "$folder/fileids" -cepdir "$folder" \
            -lsnfn "$folder/transcription" -accumdir "$accumulated" > "$accumulated/bw.log" 2>&1
        cp -r "$work/model" "$adapted"
        "$sphinxtrain/map_adapt" -moddeffn "$work/model/mdef.txt" -ts2cbfn .ptm. \
            -meanfn "$current/means" -varfn "$current/variances" \
            -mixwfn "$current/mixture_weights" -tmatfn "$current/transition_matrices" \
            -accumdir "$accumulated" -mapmeanfn "$adapted/means" -mapvarfn "$adapted/variances" \
            -mapmixwfn "$adapted/mixture_weights" -maptmatfn "$adapted/transition_matrices" \
            > "$accumulated/map.log" 2>&1
        current=$adapted
    done
    # How many adaptation sentences the last pass aligned, for the table.
    echo $(( ${#adaptation_names[@]} - $(grep -c "Failed to align" "$folder/pass4/bw.log" || true) )) \
        > "$work/$condition.aligned"
    mv "$current" "$work/model-$condition"
}

# Recognises the test sentences of one condition into $work/$condition.$2.txt, one a line.
recognise() {
    local condition=$1 tag=$2 acoustic_model=$3
    local options=(-hmm "$acoustic_model" -lm "$language_model"
                   -dict "$model/cmudict-en-us.dict" -logfn /dev/null)
    : > "$work/$condition.$tag.txt"
    for i in "${!test_sentences[@]}"; do
        pocketsphinx_continuous -infile "$work/t$i.$condition.16k.wav" "${options[@]}" \
            | tr '\n' ' ' >> "$work/$condition.$tag.txt"
        echo >> "$work/$condition.$tag.txt"
    done
}

for condition in "${conditions[@]}"; do
    (
        adapt "$condition"
        recognise "$condition" adapted "$work/model-$condition"
        if [[ ${UNADAPTED:-0} == 1 ]]; then recognise "$condition" unadapted "$work/model"; fi
    ) &
    running=$((running + 1))
    if ((running >= 2)); then wait; running=0; fi
done
wait

echo "vocabulary ${VOCABULARY:-open}; ${#test_sentences[@]} test sentences; adapted on" \
    "${#adaptation_sentences[@]} others, each spoken ${#manners[@]} ways (${#adaptation_names[@]} in all)"
echo "condition        adapted WER %   (errors / words, adaptation sentences aligned)$([[ ${UNADAPTED:-0} == 1 ]] && echo '   unadapted WER %')"
for condition in "${conditions[@]}"; do
    read -r errors words rate < <(python3 "$here/wer.py" "$test_file" \
        "$work/$condition.adapted.txt")
    line=$(printf '%-16s %13s   (%s / %s, %s)' "$condition" "$rate" "$errors" "$words" \
        "$(cat "$work/$condition.aligned")")
    if [[ ${UNADAPTED:-0} == 1 ]]; then
        read -r _ _ plain_rate < <(python3 "$here/wer.py" "$test_file" \
            "$work/$condition.unadapted.txt")
        line+=$(printf '   %15s' "$plain_rate")
    fi
    echo "$line"
done

# clipconv import of ten minutes of speech.
sox "$work"/t*.original.wav "$work/all.wav"
sox "$work/all.wav" "$work/ten.wav" repeat 30 trim 0 600
start=$(date +%s.%N)
"$clipconv" import "$work/ten.wav" "$work/ten.raw"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "clipconv import of 600 s of speech: %.3f s, %.0f times real time\n", e - s, 600 / (e - s) }'
