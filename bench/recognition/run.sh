#!/usr/bin/env bash
# Recognition and intelligibility benchmark: how well a speech recogniser understands speech,
# and how intelligible STOI finds it, after each way through the kit, side by side in one run.
# espeak-ng speaks 152 test sentences (sentences.txt, 1,392 words) with four voices at three
# speeds; each path passes them on:
#   original              the speech itself
#   kit                   cliprec from a wav:FILE digitizer (its default front end), then
#                         clipplay into a WAV file, in real time as a user would
#   clipconv-comparator   clipconv import --encoder comparator (the kit's bits), then clipconv
#                         export
#   clipconv              clipconv import (its default, the trellis), then clipconv export
#   clipconv-clipplay     the same bits played by clipplay
#   offline-difference    the sign of the speech's first difference, taken in the bench
#                         without the kit, then clipconv export
#   kit-difference-plain  the kit fed the speech's first difference with ,plain
#   offline-sign          the plain sign of the speech, taken in the bench, then clipconv export
# With --front-ends, also every front end of the comparison (bench.py's FRONT_ENDS, through
# clipconv import --front-end); with --encoders, every encoder for files (clipconv import
# --encoder) and with --speed how fast each runs. pocketsphinx's US English model is adapted to
# each kind of signal on 100 other sentences (adaptation.txt), each spoken twice by the same
# voices: six passes of MAP with sphinxtrain's bw and map_adapt, a 1-bit model on the
# renderings of all the paths of its kind of signal pooled (the comparator's bits through the
# kit and through clipconv; the trellis's through clipconv export and clipplay; the offline and
# the kit's first difference), so that it favours neither. Then it recognises the test
# sentences: the word error rate, and each rendering's STOI against the original speech
# (stoi.py).
#
# Nothing in it is random: no dither anywhere, every seed fixed, the kit's recording bit for
# bit the same on every run, each pass of adaptation split into the same parts whatever --jobs;
# the same build gives the same figures to the word. What is left is the adaptation's own
# sensitivity: a split into other parts (which only rounds the same sums another way) moved
# single paths by up to 0.8 points, and front ends a step apart differ by up to 3 points of
# WER while their STOI moves smoothly. The figure after +- (two standard errors of the
# sentence-by-sentence difference) says what a difference must exceed to be more than chance.
#
# Run from the source tree after a release build: bench/recognition/run.sh [build/release]
# [--quick] [--front-ends] [--encoders] [--speed] [--paths NAME...] [--kit-front-end OPTIONS]
# [--jobs N]; --quick measures 40 test sentences with models adapted on 40 renderings, three
# passes, for iterating; --kit-front-end gives the kit's path (and clipconv-comparator) other
# front-end options, to try one there before it is made the default.
# A full run of everything takes about 13 minutes on 14 processors.
# Needs espeak-ng, sox, pocketsphinx, pocketsphinx-en-us, sphinxtrain, sphinxbase-utils and
# python3-numpy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=build/release
if [[ $# -gt 0 && $1 != -* ]]; then build=$1; shift; fi
exec /usr/bin/python3 "$here/bench.py" "$build" "$@"
