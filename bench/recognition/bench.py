"""Recognition and intelligibility benchmark of the ways speech goes through the kit.

espeak-ng speaks every sentence; each path passes it on and the speaker's rendering of it is
kept. pocketsphinx's US English model, adapted to each kind of signal as a listener gets used to
a voice, recognises the test sentences (word error rate), and STOI compares each rendering with
the original speech. The test and adaptation sentences are apart; both are spoken by the same
voices at several speeds. Every step is deterministic (no dither, fixed seeds), so the same
inputs give the same figures on every run. run.sh says how to run it.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy as np

import stoi
import wer

HERE = os.path.dirname(os.path.abspath(__file__))
# The speech's first difference, beside each utterance's renderings (NAME.PATH.wav): a name no
# path has.
DIFFERENCED = "input-differenced.wav"
MODEL = "/usr/share/pocketsphinx/model/en-us"
SPHINXTRAIN = "/usr/lib/sphinxtrain"
CLIP_RATE_HZ = 1_193_182 / 72

# The voices, each at three speeds (words a minute) and pitches: the test sentence i is spoken
# by VOICES[i % 4] in the manner MANNERS[(i // 4) % 3]; each adaptation sentence twice, by two
# voices in two manners.
VOICES = ["en-us", "en-us-nyc", "en-us+klatt", "en-us+m3"]
MANNERS = [(150, 50), (135, 40), (170, 60)]

# Front ends measured through clipconv with the comparator (the kit's path gives the same
# bits; see the README). Every name gives all of its options, so that no figure depends on the
# defaults.
FRONT_ENDS = {
    "difference": "zero=0,top=off,gate=off",
    "difference-gate50": "zero=0,top=off,gate=-50",
    "difference-top6k": "zero=0,top=6000,gate=off",
    "difference-top6k-gate50": "zero=0,top=6000,gate=-50",
    "zero100": "zero=100,top=6000,gate=-50",
    "zero150": "zero=150,top=6000,gate=-50",
    "zero300-nogate": "zero=300,top=6000,gate=off",
    "zero300-gate60": "zero=300,top=6000,gate=-60",
    "zero300-gate50": "zero=300,top=6000,gate=-50",
    "zero300-gate40": "zero=300,top=6000,gate=-40",
    "zero300-top4k": "zero=300,top=4000,gate=-50",
    "zero300-top8k": "zero=300,top=8000,gate=-50",
    "zero300-topoff": "zero=300,top=off,gate=-50",
    "zero450": "zero=450,top=6000,gate=-50",
    "zero600": "zero=600,top=6000,gate=-50",
    "zero1000": "zero=1000,top=6000,gate=-50",
    "second-order300": "zero=300,order=2,top=6000,gate=-50",
    "hysteresis60": "zero=300,top=6000,gate=-50,hysteresis=-60",
    "hysteresis50": "zero=300,top=6000,gate=-50,hysteresis=-50",
    "hysteresis40": "zero=300,top=6000,gate=-50,hysteresis=-40",
    # Around those: corners, tops and gates near the default, a first difference with a gentle
    # low-pass, and second orders whose rise stops early.
    "zero200": "zero=200,top=6000,gate=-50",
    "zero250": "zero=250,top=6000,gate=-50",
    "zero350": "zero=350,top=6000,gate=-50",
    "zero400": "zero=400,top=6000,gate=-50",
    "zero300-top5k": "zero=300,top=5000,gate=-50",
    "zero300-top7k": "zero=300,top=7000,gate=-50",
    "zero300-gate55": "zero=300,top=6000,gate=-55",
    "zero300-gate45": "zero=300,top=6000,gate=-45",
    "zero300-top5k-nogate": "zero=300,top=5000,gate=off",
    "zero250-nogate": "zero=250,top=6000,gate=off",
    "zero350-nogate": "zero=350,top=6000,gate=off",
    "difference-top3k": "zero=0,top=3000,gate=off",
    "difference-top4k": "zero=0,top=4000,gate=off",
    "difference-top5k": "zero=0,top=5000,gate=off",
    "second-order300-top2k": "zero=300,order=2,top=2000,gate=-50",
    "second-order150-top3k": "zero=150,order=2,top=3000,gate=-50",
    "hysteresis55": "zero=300,top=6000,gate=-50,hysteresis=-55",
}
# The paths that play through clipplay (or record through cliprec) in real time: they mostly
# wait, and have a pool of their own.
REAL_TIME_PATHS = {"kit", "kit-difference-plain", "clipconv-clipplay"}
# How many parts each pass of adaptation is split into (and run at once, as --jobs allows).
ADAPTATION_PARTS = 8
# The path every other is compared with, sentence by sentence.
REFERENCE_PATH = "offline-difference"

ENCODERS = {
    "comparator": ["--encoder", "comparator"],
    "feedback1": ["--encoder", "feedback1"],
    "feedback2": ["--encoder", "feedback2"],
    "trellis4": ["--encoder", "trellis", "--trellis-depth", "4"],
    "trellis8": ["--encoder", "trellis", "--trellis-depth", "8"],
    "trellis16": ["--encoder", "trellis", "--trellis-depth", "16"],
}


class Bench:
    def __init__(self, arguments):
        self.arguments = arguments
        build = os.path.abspath(arguments.build)
        self.cliprec = os.path.join(build, "tools/cliprec/cliprec")
        self.clipplay = os.path.join(build, "tools/clipplay/clipplay")
        self.clipconv = os.path.join(build, "tools/clipconv/clipconv")
        for program in (self.cliprec, self.clipplay, self.clipconv):
            if not os.access(program, os.X_OK):
                sys.exit(f"bench: {program} is not built")
        self.work = tempfile.mkdtemp(prefix="recognition-")
        # Processes that use a processor; the kit's real-time recordings mostly wait and have
        # a pool of their own.
        self.cpu = concurrent.futures.ThreadPoolExecutor(arguments.jobs)
        self.real_time = concurrent.futures.ThreadPoolExecutor(2 * arguments.jobs)
        self.slots = threading.Semaphore(arguments.jobs)

    # --- sentences and voices ---

    def utterances(self):
        tests = read_lines(self.arguments.test_sentences)
        adaptations = read_lines(os.path.join(HERE, "adaptation.txt"))
        if self.arguments.quick:
            tests, adaptations = tests[:40], adaptations[:40]
        self.tests = []
        for i, text in enumerate(tests):
            speed, pitch = MANNERS[(i // len(VOICES)) % len(MANNERS)]
            self.tests.append((f"t{i}", text, VOICES[i % len(VOICES)], speed, pitch))
        self.adaptations = []
        ways = 1 if self.arguments.quick else 2
        for i, text in enumerate(adaptations):
            for way in range(ways):
                speed, pitch = MANNERS[(i + way) % len(MANNERS)]
                voice = VOICES[(i + 2 * way) % len(VOICES)]
                self.adaptations.append((f"a{i}w{way}", text, voice, speed, pitch))
        self.everyone = self.tests + self.adaptations

    def path(self, name, path):
        return os.path.join(self.work, f"{name}.{path}")

    def speak(self, utterance):
        name, text, voice, speed, pitch = utterance
        run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch),
             "-w", self.path(name, "original.wav"), text])
        # The speech's first difference, for the kit's plain comparator.
        rate, samples = read_wav(self.path(name, "original.wav"))
        write_wav(self.path(name, DIFFERENCED), rate, np.diff(samples, prepend=0.0) * 4.0)

    # --- the paths ---

    def seconds(self, name):
        rate, samples = read_wav(self.path(name, "original.wav"))
        return int(len(samples) / rate) + 1

    def through_kit(self, name, path, source, options):
        raw = self.path(name, path + ".raw")
        environment = dict(os.environ, PCSIM_SPEAKER="null",
                           PCSIM_COM1=f"wav:{self.path(name, source)}{options}")
        run([self.cliprec, raw, str(self.seconds(name)), "1"], env=environment)
        self.play(name, path)

    def play(self, name, path):
        """The clip NAME.PATH.raw as clipplay plays it, in real time, into NAME.PATH.wav."""
        environment = dict(os.environ, PCSIM_SPEAKER=f"wav:{self.path(name, path + '.wav')}")
        run([self.clipplay, self.path(name, path + ".raw")], env=environment)

    def through_clipconv(self, name, path, options, rendering=None):
        raw = self.path(name, path + ".raw")
        with self.slots:
            run([self.clipconv, "import", *options, self.path(name, "original.wav"), raw])
        (rendering or self.export)(name, path)

    def offline(self, name, path, differenced):
        """The sign of the speech (or of its first difference) at every clip sample's moment,
        taken straight from the file without the kit."""
        rate, samples = read_wav(self.path(name, "original.wav"))
        signal = np.diff(samples, prepend=samples[0]) if differenced else samples - samples.mean()
        moments = np.arange(int(len(samples) * CLIP_RATE_HZ / rate)) * rate / CLIP_RATE_HZ
        bits = np.interp(moments, np.arange(len(signal)), signal) > 0
        bits = np.concatenate([bits, np.zeros(-len(bits) % 8, bool)])
        with open(self.path(name, path + ".raw"), "wb") as file:
            file.write(np.packbits(bits).tobytes())
        self.export(name, path)

    def export(self, name, path):
        with self.slots:
            run([self.clipconv, "export", self.path(name, path + ".raw"),
                 self.path(name, path + ".wav")])

    def makers(self):
        """Every path: its name, how it is made, and the model it is recognised with (the
        models of 1-bit paths pool the adaptation renderings of all their paths)."""
        front_end = self.arguments.kit_front_end
        kit_setting = "," + front_end if front_end else ""
        kit_options = ["--front-end", front_end] if front_end else []
        paths = {
            "original": (None, "clean"),
            "kit": (lambda n: self.through_kit(n, "kit", "original.wav", kit_setting),
                    "comparator"),
            "clipconv-comparator": (
                lambda n: self.through_clipconv(n, "clipconv-comparator",
                                                ["--encoder", "comparator", *kit_options]),
                "comparator"),
            "clipconv": (lambda n: self.through_clipconv(n, "clipconv", []), "trellis"),
            "clipconv-clipplay": (lambda n: self.through_clipconv(
                n, "clipconv-clipplay", [], self.play), "trellis"),
            "offline-difference": (lambda n: self.offline(n, "offline-difference", True),
                                   "difference"),
            "kit-difference-plain": (
                lambda n: self.through_kit(n, "kit-difference-plain", DIFFERENCED,
                                           ",plain"), "difference"),
            "offline-sign": (lambda n: self.offline(n, "offline-sign", False), "sign"),
        }
        if self.arguments.front_ends:
            for variant, options in FRONT_ENDS.items():
                paths[variant] = (
                    lambda n, v=variant, o=options: self.through_clipconv(
                        n, v, ["--encoder", "comparator", "--front-end", o]), "fe-" + variant)
        if self.arguments.encoders:
            for encoder, options in ENCODERS.items():
                paths[encoder] = (
                    lambda n, e=encoder, o=options: self.through_clipconv(n, e, o),
                    "enc-" + encoder)
        wanted = self.arguments.paths
        return {p: m for p, m in paths.items() if not wanted or p in wanted or p == "original"}

    def render(self, paths):
        list(self.cpu.map(self.speak, self.everyone))
        jobs = []
        for path, (make, _) in paths.items():
            if make is None:
                continue
            pool = self.real_time if path in REAL_TIME_PATHS else self.cpu
            jobs += [pool.submit(make, utterance[0]) for utterance in self.everyone]
        for job in jobs:
            job.result()
        jobs = [self.cpu.submit(self.hearing, utterance[0], path)
                for utterance in self.everyone for path in paths]
        for job in jobs:
            job.result()

    def hearing(self, name, path):
        """What the recogniser hears (16 kHz, as long as the kit's recording: the silence
        around an utterance moves its normalisation) and what STOI sees (10 kHz)."""
        seconds = str(self.seconds(name))
        for rate, suffix in ((16000, "16k"), (10000, "10k")):
            run(["sox", "-D", "-G", self.path(name, path + ".wav"), "-r", str(rate), "-c", "1",
                 "-b", "16", self.path(name, f"{path}.{suffix}.wav"),
                 "pad", "0", seconds, "trim", "0", seconds])

    # --- the recogniser ---

    def prepare_model(self):
        model = os.path.join(self.work, "model")
        os.mkdir(model)
        for part in ("feat.params", "means", "variances", "transition_matrices", "noisedict",
                     "mdef"):
            shutil.copy(os.path.join(MODEL, "en-us", part), model)
        run([sys.executable, os.path.join(HERE, "sendump_to_mixw.py"),
             os.path.join(MODEL, "en-us/sendump"), os.path.join(model, "mixture_weights")])
        run(["pocketsphinx_mdef_convert", "-text", os.path.join(MODEL, "en-us/mdef"),
             os.path.join(model, "mdef.txt")])
        self.model = model

    def features(self, folder, names, sources):
        """MFCC files of the utterances (folder/NAME.mfc) from their 16 kHz renderings."""
        os.makedirs(folder, exist_ok=True)
        for name, source in zip(names, sources):
            os.symlink(self.path(source[0], source[1] + ".16k.wav"),
                       os.path.join(folder, name + ".wav"))
        write_lines(os.path.join(folder, "fileids"), names)
        with self.slots:
            run(["sphinx_fe", "-argfile", os.path.join(self.model, "feat.params"),
                 "-samprate", "16000", "-seed", "1", "-c", os.path.join(folder, "fileids"),
                 "-di", folder, "-do", folder, "-ei", "wav", "-eo", "mfc", "-mswav", "yes"])

    def adapt(self, model_name, paths):
        """Adapts the model on the adaptation renderings of `paths`, pooled: MAP, pass after
        pass, each on what the last one aligned."""
        folder = os.path.join(self.work, "adapt-" + model_name)
        names, sources, texts = [], [], []
        for path in paths:
            for name, text, *_ in self.adaptations:
                names.append(f"{name}-{path}")
                sources.append((name, path))
                texts.append(" ".join(wer.words(text)))
        self.features(folder, names, sources)
        write_lines(os.path.join(folder, "transcription"),
                    [f"<s> {t} </s> ({n})" for n, t in zip(names, texts)])
        current = self.model
        # The split of each pass is fixed by the data, never by --jobs: map_adapt sums the
        # parts' counts in their order, and another split rounds them another way.
        parts = max(1, min(ADAPTATION_PARTS, len(names) // 25))
        aligned = 0
        for round_ in range(1, self.arguments.passes + 1):
            accumulated = [os.path.join(folder, f"pass{round_}-{k}") for k in range(parts)]
            jobs = [self.cpu.submit(self.baum_welch, current, folder, directory, k + 1, parts)
                    for k, directory in enumerate(accumulated)]
            failures = sum(job.result() for job in jobs)
            aligned = len(names) - failures
            adapted = os.path.join(self.work, f"model-{model_name}-{round_}")
            shutil.copytree(self.model, adapted)
            with self.slots:
                run([os.path.join(SPHINXTRAIN, "map_adapt"),
                     "-moddeffn", os.path.join(self.model, "mdef.txt"), "-ts2cbfn", ".ptm.",
                     "-meanfn", f"{current}/means", "-varfn", f"{current}/variances",
                     "-mixwfn", f"{current}/mixture_weights",
                     "-tmatfn", f"{current}/transition_matrices",
                     "-accumdir", ",".join(accumulated),
                     "-mapmeanfn", f"{adapted}/means", "-mapvarfn", f"{adapted}/variances",
                     "-mapmixwfn", f"{adapted}/mixture_weights",
                     "-maptmatfn", f"{adapted}/transition_matrices"])
            current = adapted
        return current, aligned, len(names)

    def baum_welch(self, current, folder, accumulated, part, parts):
        """One part of one pass of bw; the number of utterances it could not align."""
        os.mkdir(accumulated)
        log = os.path.join(accumulated, "bw.log")
        with self.slots:
            run([os.path.join(SPHINXTRAIN, "bw"), "-hmmdir", current,
                 "-moddeffn", os.path.join(self.model, "mdef.txt"), "-ts2cbfn", ".ptm.",
                 "-feat", "1s_c_d_dd", "-svspec", "0-12/13-25/26-38", "-cmn", "batch",
                 "-agc", "none", "-abeam", "1e-150", "-bbeam", "1e-150",
                 "-dictfn", os.path.join(MODEL, "cmudict-en-us.dict"),
                 "-ctlfn", os.path.join(folder, "fileids"), "-cepdir", folder,
                 "-lsnfn", os.path.join(folder, "transcription"), "-accumdir", accumulated,
                 "-npart", str(parts), "-part", str(part)], log=log)
        with open(log, errors="replace") as file:
            return file.read().count("Failed to align")

    def recognise(self, path, acoustic_model):
        """The recognised words of every test sentence of `path`, in order."""
        folder = os.path.join(self.work, "test-" + path)
        names = [name for name, *_ in self.tests]
        self.features(folder, names, [(name, path) for name in names])
        chunk = 10
        jobs = [self.cpu.submit(self.decode, folder, acoustic_model, start, chunk)
                for start in range(0, len(names), chunk)]
        heard = {}
        for job in jobs:
            heard.update(job.result())
        return [heard.get(name, []) for name in names]

    def decode(self, folder, acoustic_model, start, count):
        hypotheses = os.path.join(folder, f"hyp{start}")
        with self.slots:
            run(["pocketsphinx_batch", "-hmm", acoustic_model,
                 "-lm", os.path.join(MODEL, "en-us.lm.bin"),
                 "-dict", os.path.join(MODEL, "cmudict-en-us.dict"),
                 "-ctl", os.path.join(folder, "fileids"), "-ctloffset", str(start),
                 "-ctlcount", str(count), "-cepdir", folder, "-cepext", ".mfc",
                 "-cmn", "batch", "-seed", "1", "-hyp", hypotheses, "-logfn", os.devnull])
        heard = {}
        with open(hypotheses) as file:
            for line in file:
                text, _, name = line.rstrip().rpartition(" (")
                heard[name.split()[0]] = wer.words(text)
        return heard

    # --- the figures ---

    def intelligibility(self, path):
        """The mean STOI of the test renderings of `path` against the original speech."""
        figures = []
        for name, *_ in self.tests:
            _, clean = read_wav(self.path(name, "original.10k.wav"))
            _, heard = read_wav(self.path(name, path + ".10k.wav"))
            figures.append(stoi.stoi(clean, heard))
        return float(np.mean(figures))

    def measure(self):
        self.utterances()
        started = time.time()
        paths = self.makers()
        self.render(paths)
        self.prepare_model()
        models = {}
        for path, (_, model_name) in paths.items():
            models.setdefault(model_name, []).append(path)
        adapting = {name: concurrent.futures.ThreadPoolExecutor(1).submit(self.adapt, name, pooled)
                    for name, pooled in models.items()}
        references = [wer.words(text) for _, text, *_ in self.tests]
        total = sum(len(r) for r in references)
        rows = []
        for path, (_, model_name) in paths.items():
            acoustic_model, aligned, pooled = adapting[model_name].result()
            heard = self.recognise(path, acoustic_model)
            errors = np.array([wer.edit_distance(r, h) for r, h in zip(references, heard)])
            rows.append((path, model_name, errors, aligned, pooled, self.intelligibility(path)))
        print(f"{len(self.tests)} test sentences ({total} words); each model adapted on "
              f"{len(self.adaptations)} renderings of other sentences for every path it pools, "
              f"{self.arguments.passes} passes of MAP; {len(VOICES)} voices x {len(MANNERS)} "
              f"manners; {time.time() - started:.0f} s")
        # Two paths are compared on the same sentences: the spread of their difference,
        # sentence by sentence, says whether it is more than chance (two standard errors).
        reference = next((r[2] for r in rows if r[0] == REFERENCE_PATH), None)
        print(f"{'path':24} {'model':26} {'WER %':>6} {'errors':>6} {'STOI':>6}  "
              f"{'vs ' + REFERENCE_PATH:>24}  aligned")
        for path, model_name, errors, aligned, pooled, intelligibility in rows:
            against = ""
            if reference is not None and path != REFERENCE_PATH:
                difference = errors - reference
                spread = 2 * difference.std(ddof=1) * np.sqrt(len(difference)) / total
                against = f"{100 * difference.sum() / total:+6.2f} +- {100 * spread:4.2f}"
            print(f"{path:24} {model_name:26} {100.0 * errors.sum() / total:6.2f} "
                  f"{errors.sum():6d} {intelligibility:6.3f}  {against:>24}  {aligned}/{pooled}")
        if self.arguments.speed:
            self.speeds()

    def speeds(self):
        """How fast clipconv import runs with each encoder, on one core: ten minutes of the
        test speech."""
        joined = os.path.join(self.work, "all.wav")
        ten = os.path.join(self.work, "ten.wav")
        run(["sox", *[self.path(name, "original.wav") for name, *_ in self.tests], joined])
        run(["sox", joined, ten, "repeat", "30", "trim", "0", "600"])
        for encoder, options in ENCODERS.items():
            start = time.time()
            run([self.clipconv, "import", *options, ten, os.path.join(self.work, "ten.raw")])
            spent = time.time() - start
            print(f"clipconv import --encoder {encoder:11}: 600 s of speech in {spent:6.2f} s, "
                  f"{600 / spent:5.0f} times real time")


def run(command, env=None, log=None):
    with open(log or os.devnull, "w") as output:
        result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.STDOUT if log else subprocess.PIPE)
    if result.returncode != 0:
        detail = (result.stderr or b"").decode(errors="replace").strip()
        raise RuntimeError(f"{' '.join(command[:3])}... failed ({result.returncode}): {detail}")


def read_lines(path):
    with open(path) as file:
        return [line.strip() for line in file if line.strip()]


def write_lines(path, lines):
    with open(path, "w") as file:
        file.write("".join(line + "\n" for line in lines))


def read_wav(path):
    with wave.open(path) as file:
        frames = file.readframes(file.getnframes())
        return file.getframerate(), np.frombuffer(frames, "<i2").astype(float) / 32768.0


def write_wav(path, rate, samples):
    with wave.open(path, "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes((np.clip(samples, -1, 1 - 2 ** -15) * 32768).astype("<i2").tobytes())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--quick", action="store_true",
                        help="40 test sentences, 40 adaptation renderings, 3 passes")
    parser.add_argument("--jobs", type=int, default=min(12, os.cpu_count() or 1))
    parser.add_argument("--passes", type=int)
    parser.add_argument("--front-ends", action="store_true",
                        help="also every front end of the comparison")
    parser.add_argument("--encoders", action="store_true", help="also every encoder for files")
    parser.add_argument("--speed", action="store_true", help="also each encoder's speed")
    parser.add_argument("--paths", nargs="*", help="only these paths (and the original)")
    parser.add_argument("--kit-front-end", metavar="OPTIONS",
                        help="front-end options of the kit's path and of clipconv-comparator "
                        "instead of the defaults, such as zero=250,gate=off")
    parser.add_argument("--test-sentences", default=os.path.join(HERE, "sentences.txt"))
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    arguments = parser.parse_args()
    if arguments.passes is None:
        arguments.passes = 3 if arguments.quick else 6
    bench = Bench(arguments)
    try:
        bench.measure()
    finally:
        if arguments.keep:
            print(f"work folder: {bench.work}", file=sys.stderr)
        else:
            shutil.rmtree(bench.work, ignore_errors=True)


if __name__ == "__main__":
    main()
