#!/usr/bin/env python3
"""Sound latency, drained tail, gaps under load and idle cost of the kit's programs.

The programs play through SDL's disk audio driver (SDL_AUDIODRIVER=disk), which writes each
device buffer into a file at the moment it "plays" it, at real-time pace. A preloaded shim
(unbuffered_disk_audio.c, compiled here) opens that file unbuffered, and a watcher thread polls
it, so the wall time at which every buffer is heard is known. Keys go to kestrune through a tmux
control-mode client, timed just before the command is written.

Each figure is taken twice: through the disk driver, and through a PulseAudio server of the
bench's own (started in a private runtime folder with a 48 kHz mono null sink, as a desktop's
sound server; SDL_AUDIODRIVER=pulseaudio). Through the server, the sink's monitor is recorded
by a low-latency stream of this script's own (libpulse-simple through ctypes); the monitor's
samples are continuous at 48 kHz, so sample i was played at T0 + i / 48,000, with T0 the
earliest (arrival time - samples so far / 48,000) seen over the recording. The difference
between the two paths is what the server adds.

Figures, each against its goal (disk driver; through the server, see SERVER_GOALS):
  kestrune Enter -> first sound, median / worst of 12       goal <= 20 / 30 ms
  kestrune Space during playback -> sound stops              (told, no goal)
  clipplay start -> first sound, median / worst of 12       goal <= 15 / 20 ms
  end of a clip lost at exit (clipplay; to its last step)    goal 0 ms
  start of a clip lost (clipplay)                            goal 0 ms (through the server
                                                             told: it drops the first 3 to 6 ms
                                                             of any stream, paplay's too)
  runs of a 20 s clip with a gap under stress-ng --cpu N     goal 0 of 10
  kestrune CPU (all threads) while playing                   goal <= 1.5 % of a core
  kestrune wake-ups per second while playing                 goal <= 300
  hotclip left Shift press -> first sound, median of 12      goal <= 60 ms
  hotclip CPU and wake-ups while it waits (server only)      goal <= 0.3 %

Usage: latency.py [--build DIR] [--stress-runs N] [--stress-cpus N] [--quick]
                  [--only clipplay|kestrune|hotclip|load] [--path disk|server|both]
                  [--figures FILE]
On one or two cores beside all of them: by_cores.py.
Needs tmux, sox, stress-ng, a C compiler, and pulseaudio for the server path. Runs for about five minutes (--quick: one
minute, fewer runs and no load).
"""

import argparse
import ctypes
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

RATE = 48_000
BYTES_PER_SAMPLE = 2
STEP = 6_000
# How much of a clip's end must be heard after its last step. What follows the step is only
# the decay until the program exits, which comes as late as the sink's last batch ends: a
# device's batch ends a few ms after it, a WAV file's up to 20 ms.
TAIL_MS = 0
# The start of a clip heard is found among the reference's first HEAD_SEARCH samples from its
# first step on, by HEAD_MATCH samples that must be equal (the step itself, which a device may
# take in part, is left out).
HEAD_SEARCH = 4_800
HEAD_MATCH = 1_000
HEAD_SKIP = 100


def fail(message):
    print(f"latency.py: {message}", file=sys.stderr)
    sys.exit(1)


class RecordedSound:
    """The 16-bit samples a watcher has gathered in self.data so far."""

    def samples(self):
        count = len(self.data) // BYTES_PER_SAMPLE
        return struct.unpack(f"<{count}h", bytes(self.data[: count * BYTES_PER_SAMPLE]))

    def sample_count(self):
        return len(self.data) // BYTES_PER_SAMPLE


class DiskWatcher(RecordedSound):
    """Polls the disk driver's file and notes when each byte arrived."""

    def __init__(self, path):
        self.path = path
        self.data = bytearray()
        self.arrivals = []  # (monotonic time, byte offset where the arrival starts)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        handle = None
        while not self._stop.is_set():
            if handle is None:
                try:
                    handle = open(self.path, "rb")
                except OSError:
                    time.sleep(0.0002)
                    continue
            # A device opened afresh (hotclip opens one for each press) starts the file anew.
            if os.fstat(handle.fileno()).st_size < handle.tell():
                handle.seek(0)
            chunk = handle.read()
            if chunk:
                self.arrivals.append((time.monotonic(), len(self.data)))
                self.data += chunk
            else:
                time.sleep(0.0002)
        if handle is not None:
            chunk = handle.read()
            if chunk:
                self.arrivals.append((time.monotonic(), len(self.data)))
                self.data += chunk
            handle.close()

    def stop(self):
        self._stop.set()
        self._thread.join()

    def arrival_of(self, sample_index):
        offset = sample_index * BYTES_PER_SAMPLE
        for when, start in reversed(self.arrivals):
            if start <= offset:
                return when
        return None

    def first_sound_after(self, from_sample, timeout):
        """Waits for the first non-zero sample at or after from_sample; its arrival time."""
        deadline = time.monotonic() + timeout
        checked = from_sample
        while time.monotonic() < deadline:
            end = len(self.data) // BYTES_PER_SAMPLE
            if end > checked:
                piece = bytes(self.data[checked * BYTES_PER_SAMPLE: end * BYTES_PER_SAMPLE])
                for offset, (value,) in enumerate(struct.iter_unpack("<h", piece)):
                    if value != 0:
                        return self.arrival_of(checked + offset)
                checked = end
            time.sleep(0.0005)
        return None


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class BufferAttr(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32)
                for name in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]


class PulseServer:
    """A pulseaudio of the bench's own: -n (no default configuration), a user server even as
    root, one 48 kHz mono null sink, anonymous access on a private socket."""

    SINK = "bench_out"

    def __init__(self, folder):
        if shutil.which("pulseaudio") is None:
            fail("pulseaudio is needed for the server path (or use --path disk)")
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.socket = os.path.join(folder, "pulse", "native")
        env = dict(os.environ, XDG_RUNTIME_DIR=folder, HOME=folder)
        self.log = open(os.path.join(folder, "pulseaudio.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-level=notice",
             f"--load=module-native-protocol-unix auth-anonymous=1 socket={self.socket}",
             f"--load=module-null-sink sink_name={self.SINK} rate=48000 channels=1"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.exists(self.socket) and subprocess.run(
                    ["pactl", "info"], env=self.client_env(), stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL).returncode == 0:
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        fail("pulseaudio did not start (see its log in the bench's folder)")

    def client_env(self, **more):
        env = dict(os.environ, PULSE_SERVER="unix:" + self.socket, PULSE_SINK=self.SINK,
                   SDL_AUDIODRIVER="pulseaudio", PCSIM_COM1="none")
        env.update(more)
        return env

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()


class PulseWatcher(RecordedSound):
    """Records the sink's monitor in 5 ms pieces and knows when each sample was played."""

    PIECE = 240

    def __init__(self, server):
        lib = ctypes.CDLL("libpulse-simple.so.0")
        lib.pa_simple_new.restype = ctypes.c_void_p
        lib.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
                                      ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p,
                                      ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        lib.pa_simple_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                       ctypes.c_void_p]
        lib.pa_simple_free.argtypes = [ctypes.c_void_p]
        self.lib = lib
        s16le, record = 3, 2
        sample_format = SampleSpec(s16le, RATE, 1)
        unset = 0xFFFFFFFF
        attr = BufferAttr(unset, unset, unset, unset, self.PIECE * BYTES_PER_SAMPLE)
        error = ctypes.c_int(0)
        self.stream = lib.pa_simple_new(("unix:" + server.socket).encode(), b"latency-bench",
                                        record, (server.SINK + ".monitor").encode(),
                                        b"monitor", ctypes.byref(sample_format), None,
                                        ctypes.byref(attr), ctypes.byref(error))
        if not self.stream:
            fail(f"cannot record the server's monitor (error {error.value})")
        self.data = bytearray()
        self.base = None  # the play time of sample 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        piece = ctypes.create_string_buffer(self.PIECE * BYTES_PER_SAMPLE)
        error = ctypes.c_int(0)
        while not self._stop.is_set():
            if self.lib.pa_simple_read(self.stream, piece, len(piece), ctypes.byref(error)) < 0:
                break
            now = time.monotonic()
            self.data += piece.raw
            base = now - (len(self.data) // BYTES_PER_SAMPLE) / RATE
            self.base = base if self.base is None else min(self.base, base)

    def stop(self):
        self._stop.set()
        self._thread.join()
        self.lib.pa_simple_free(self.stream)

    def arrival_of(self, sample_index):
        return self.base + sample_index / RATE

    def first_sound_after(self, from_sample, timeout, level=1_000):
        """The play time of the first sample at or after from_sample above `level`, once the
        recording has gone a moment past it (so that the estimate of T0 has settled)."""
        deadline = time.monotonic() + timeout
        checked = from_sample
        while time.monotonic() < deadline:
            end = len(self.data) // BYTES_PER_SAMPLE
            if end > checked:
                piece = bytes(self.data[checked * BYTES_PER_SAMPLE: end * BYTES_PER_SAMPLE])
                for offset, (value,) in enumerate(struct.iter_unpack("<h", piece)):
                    if abs(value) > level:
                        time.sleep(0.1)
                        return self.arrival_of(checked + offset)
                checked = end
            time.sleep(0.0005)
        return None


def steps(samples, end=None):
    """Indexes of the first and last step of the speaker line before `end`: a step moves the
    output by some 18,000 within a sample or two, its ringing and the DC filter's decay by far
    less."""
    end = len(samples) if end is None else end
    first = last = None
    for index in range(1, end):
        if abs(samples[index] - samples[index - 1]) > STEP:
            if first is None:
                first = index
            last = index
    return first, last


def start_lost_of(samples, first, head):
    """How many of the reference's samples from its first step on (`head`) come before the
    sound heard from `first`: where the heard samples after the first step match it; None
    when they match nowhere."""
    heard = list(samples[first + HEAD_SKIP:first + HEAD_SKIP + HEAD_MATCH])
    if len(heard) < HEAD_MATCH:
        return None
    for offset in range(0, len(head) - HEAD_SKIP - HEAD_MATCH + 1):
        if list(head[HEAD_SKIP + offset:HEAD_SKIP + offset + HEAD_MATCH]) == heard:
            return offset
    return None


def stream_end(samples):
    """Where the program's own sound ends in the disk file: the device plays exact zeros once
    the queue is empty (a drained end), so the sound ends where the final zeros begin."""
    end = len(samples)
    while end > 0 and samples[end - 1] == 0:
        end -= 1
    return end, len(samples) - end


def silences(samples, first, last, shortest=16):
    """Runs of exact zeros within the sound: (seconds from its first step, ms long). The
    speaker's sound is never exactly 0 for long while the line moves; the device's fill is."""
    found = []
    run = 0
    for index in range(first, last):
        if samples[index] == 0:
            run += 1
            continue
        if run >= shortest:
            found.append(((index - run - first) / RATE, ms(run)))
        run = 0
    return found


def read_wav_samples(path):
    with open(path, "rb") as handle:
        data = handle.read()
    body = data[44:]
    count = len(body) // 2
    return struct.unpack(f"<{count}h", body[: count * 2])


def ms(samples):
    return 1000.0 * samples / RATE


# Goals by path: (median, worst) in ms; None where there is no goal.
GOALS = {
    "disk": {"enter": (20, 30), "clipplay": (15, 20), "hotclip": (60, None)},
    "server": {"enter": (30, None), "clipplay": (40, None), "hotclip": (60, None)},
}
IDLE_CPU_GOAL = 0.3


def goal_text(goal):
    median, worst = goal
    return f"<= {median} ms" if worst is None else f"<= {median} / {worst} ms"


def meets(goal, median, worst):
    return median <= goal[0] and (goal[1] is None or worst <= goal[1])


class DiskPath:
    name = "disk"
    label = "disk driver"

    def __init__(self, bench):
        self.bench = bench

    def open(self, tag, **more):
        """The environment for a program playing this way, and the watcher of what it plays."""
        disk = self.bench.path(tag + ".disk")
        if os.path.exists(disk):
            os.unlink(disk)
        return self.bench.disk_env(disk, **more), DiskWatcher(disk)


class ServerPath:
    name = "server"
    label = "PulseAudio server"

    def __init__(self, bench):
        self.server = PulseServer(bench.path("pulse"))
        # One recording of the monitor for the whole run: a null sink that has had no stream
        # for a while idles in 2 s blocks and starts the next stream only at the block's end
        # (a sound card's sink rewinds instead), so the monitor's stream keeps it awake.
        self.watcher = PulseWatcher(self.server)

    class _Kept:
        """The run's watcher, which a figure's stop() leaves running."""

        def __init__(self, watcher):
            self._watcher = watcher

        def __getattr__(self, name):
            return getattr(self._watcher, name)

        def stop(self):
            pass

    def open(self, tag, **more):
        return self.server.client_env(**more), self._Kept(self.watcher)

    def close(self):
        self.watcher.stop()
        self.server.stop()


def verdict(ok):
    if ok is None:
        return "(told, no goal)"
    return "meets the goal" if ok else "MISSES the goal"


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.realpath(args.build)
        self.work = tempfile.mkdtemp(prefix="latency-bench.")
        self.kestrune = os.path.join(self.build, "editor", "kestrune")
        self.clipplay = os.path.join(self.build, "tools", "clipplay", "clipplay")
        self.cliprec = os.path.join(self.build, "tools", "cliprec", "cliprec")
        for program in (self.kestrune, self.clipplay, self.cliprec):
            if not os.access(program, os.X_OK):
                fail(f"no program at {program} (build the release preset first)")
        for tool in ("tmux", "sox", "cc") + (() if args.quick else ("stress-ng",)):
            if shutil.which(tool) is None:
                fail(f"{tool} is needed")
        self.shim = os.path.join(self.work, "unbuffered_disk_audio.so")
        here = os.path.dirname(os.path.realpath(__file__))
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", self.shim,
                        os.path.join(here, "unbuffered_disk_audio.c"), "-ldl"], check=True)
        self.results = []

    def cleanup(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def disk_env(self, disk_file, **more):
        env = dict(os.environ)
        env.update({"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": disk_file,
                    "LD_PRELOAD": self.shim, "PCSIM_COM1": "none"})
        env.update(more)
        return env

    def make_clip(self, name, seconds):
        """A clip recorded through the kit's WAV digitizer from a tone that swells and fades."""
        wav = self.path(name + ".wav")
        clip = self.path(name + ".raw")
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", "1", wav, "synth",
                        str(seconds + 1), "sine", "300", "tremolo", "3", "80"], check=True)
        env = dict(os.environ, PCSIM_SPEAKER="null", PCSIM_COM1="wav:" + wav)
        subprocess.run([self.cliprec, clip, str(seconds), "1"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        return clip

    def reference(self, clip):
        """The clip's sound as the WAV sink renders it: the samples from its first to its last
        step, those after the last step that count as its end (TAIL_MS of them), and its first
        samples from the first step on."""
        wav = self.path("reference.wav")
        env = dict(os.environ, PCSIM_SPEAKER="wav:" + wav, PCSIM_COM1="none")
        subprocess.run([self.clipplay, clip], env=env, check=True, stdout=subprocess.DEVNULL)
        samples = read_wav_samples(wav)
        first, last = steps(samples)
        if first is None:
            fail("the reference clip has no sound")
        head = samples[first:first + HEAD_SEARCH + HEAD_MATCH]
        return last - first, min(len(samples) - last, RATE * TAIL_MS // 1000), head

    def play_on_disk(self, clip, label, reference, path=None):
        """Plays the clip with clipplay into the disk driver (or `path`). Returns the time from
        start to first sound (ms), the silence inserted into the sound (ms: the span from the
        first to the last step, longer than the reference's) and the end lost (ms: the samples
        after the last step that the reference has and the file lacks), and the start lost
        (ms: the reference's samples from its first step on that come before the first heard)."""
        env, watcher = (path or DiskPath(self)).open(label)
        quiet_from = watcher.sample_count()
        start = time.monotonic()
        process = subprocess.Popen([self.clipplay, clip], env=env, stdout=subprocess.DEVNULL)
        heard = watcher.first_sound_after(quiet_from, timeout=10)
        status = process.wait(timeout=120)
        time.sleep(0.2)  # the last samples reach the watcher
        watcher.stop()
        if status != 0:
            fail(f"clipplay ended with status {status}")
        if heard is None:
            fail("clipplay's sound never reached the disk driver's file")
        samples = watcher.samples()[quiet_from:]
        end, _ = stream_end(samples)
        first, last = steps(samples, end)
        span, after, head = reference
        # The first step heard may come after the clip's own: its start was lost.
        start_lost = start_lost_of(samples, first, head)
        if start_lost is None:
            print(f"    {label}: the start matches none of the reference's first "
                  f"{ms(HEAD_SEARCH):.0f} ms", flush=True)
            start_lost = HEAD_SEARCH
        first -= start_lost
        inserted = ms((last - first) - span)
        if inserted > 0.5:
            where = ", ".join(f"{ms_long:.1f} ms at {at:.2f} s"
                              for at, ms_long in silences(samples, first, last))
            print(f"    {label}: silence inserted ({where})", flush=True)
        # The sound must go on, from its first step, as long as the reference's does; silence
        # inserted on the way only moves its end later.
        lost = ms(max(0, first + span + after - end))
        return 1000.0 * (heard - start), inserted, lost, ms(start_lost)

    def clipplay_figures(self, path):
        clip = self.make_clip("short", 1)
        reference = self.reference(clip)
        latencies = []
        lost = []
        starts_lost = []
        runs = 5 if self.args.quick else 12
        for run in range(runs):
            latency, _, end_lost, start_lost = self.play_on_disk(clip, f"clipplay{run}",
                                                                 reference, path)
            latencies.append(latency)
            lost.append(end_lost)
            starts_lost.append(start_lost)
        median, worst = statistics.median(latencies), max(latencies)
        goal = GOALS[path.name]["clipplay"]
        self.report(f"[{path.label}] clipplay start -> first sound, median / worst of {runs}",
                    f"{median:.1f} / {worst:.1f} ms", goal_text(goal), meets(goal, median, worst))
        worst_lost = max(lost)
        self.report(f"[{path.label}] end of a clip lost at exit (clipplay, {runs} runs)",
                    f"{min(lost):.2f} to {worst_lost:.2f} ms", "0 ms", worst_lost <= 0.1)
        # The bench's server drops the first few ms of every stream, paplay's and sox play's
        # alike: through it the figure is told, not judged.
        judged = path.name == "disk"
        self.report(f"[{path.label}] start of a clip lost (clipplay, {runs} runs)",
                    f"{min(starts_lost):.2f} to {max(starts_lost):.2f} ms",
                    "0 ms" if judged else "none", max(starts_lost) <= 0.1 if judged else None)

    def gaps_under_load(self):
        runs = self.args.stress_runs
        if runs == 0:
            return
        clip = self.make_clip("long", 20)
        reference = self.reference(clip)
        cpus = self.args.stress_cpus
        with_gap = []
        for run in range(runs):
            stress = subprocess.Popen(["stress-ng", "--cpu", str(cpus), "--timeout", "40s",
                                       "--quiet"], stdout=subprocess.DEVNULL)
            try:
                time.sleep(0.5)
                _, inserted, _, _ = self.play_on_disk(clip, f"stress{run}", reference)
            finally:
                stress.terminate()
                stress.wait()
            if inserted > 0.5:
                with_gap.append(inserted)
        detail = f" (silence inserted: {', '.join(f'{g:.1f} ms' for g in with_gap)})" \
            if with_gap else ""
        self.report(f"runs of a 20 s clip with a gap, stress-ng --cpu {cpus}",
                    f"{len(with_gap)} of {runs}{detail}", f"0 of {runs}", not with_gap)

    def report(self, figure, value, goal, ok):
        line = f"{figure:<78} {value:<24} goal {goal:<14} {verdict(ok)}"
        print(line, flush=True)
        if self.args.figures:
            with open(self.args.figures, "a") as handle:
                handle.write(f"{figure}\t{value}\t{'' if ok is None else int(ok)}\n")
        if ok is not None:
            self.results.append(ok)

    def kestrune_figures(self, path):
        voice = self.path("voice.wav")
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", "1", voice, "synth", "60",
                        "sine", "300", "tremolo", "3", "80"], check=True)
        session = f"latency-bench-{os.getpid()}"
        env, watcher = path.open("kestrune", PCSIM_COM1="wav:" + voice, PCSIM_FREE_KB="40")
        command = " ".join(f"{k}='{v}'" for k, v in env.items()
                           if k.startswith(("SDL_", "PCSIM_", "LD_PRELOAD", "PULSE_")))
        self.path_label = path.label
        self.enter_goal = GOALS[path.name]["enter"]
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
                        f"exec env {command} '{self.kestrune}'"], check=True)
        control = subprocess.Popen(["tmux", "-C", "attach", "-t", session],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        try:
            self._drive_kestrune(session, control, watcher)
        finally:
            control.stdin.close()
            control.wait()
            subprocess.run(["tmux", "kill-session", "-t", session], stderr=subprocess.DEVNULL)
            watcher.stop()

    def _drive_kestrune(self, session, control, watcher):
        def screen():
            return subprocess.run(["tmux", "capture-pane", "-p", "-t", session],
                                  capture_output=True, text=True).stdout

        def send(key):
            control.stdin.write(f"send-keys -t {session} {key}\n".encode())
            control.stdin.flush()

        def wait_for(text, timeout=10):
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if text in screen():
                    return
                time.sleep(0.05)
            fail(f"kestrune never showed \"{text}\"; its screen:\n{screen()}")

        wait_for("Press <Esc> for editor screen")
        send("Escape")
        wait_for("Stopped")
        send("IC")
        wait_for("Recording")
        time.sleep(22)  # past the end of the 40 KB buffer, so that it wraps
        send("Space")
        wait_for("Stopped")

        latencies = []
        for _ in range(12):
            time.sleep(0.4)  # the sound settles to silence
            quiet_from = watcher.sample_count()
            start = time.monotonic()
            send("Enter")
            heard = watcher.first_sound_after(quiet_from, timeout=5)
            if heard is None:
                fail("kestrune's sound never reached the disk driver's file")
            latencies.append(1000.0 * (heard - start))
            wait_for("Playing")
            time.sleep(0.1)
            send("Space")
            wait_for("Stopped")
        median, worst = statistics.median(latencies), max(latencies)
        self.report(f"[{self.path_label}] kestrune Enter -> first sound, median / worst of 12",
                    f"{median:.1f} / {worst:.1f} ms", goal_text(self.enter_goal),
                    meets(self.enter_goal, median, worst))

        # A key taken during playback: Space stops it, and the speaker line stops moving.
        stops = []
        for _ in range(12):
            send("Home")  # from the start, so that the buffer's end is never reached
            time.sleep(0.1)
            send("Enter")
            wait_for("Playing")
            time.sleep(0.3)
            pressed_from = watcher.sample_count()
            start = time.monotonic()
            send("Space")
            wait_for("Stopped")
            time.sleep(0.3)  # the stop has been played, and silence after it
            samples = watcher.samples()
            _, last = steps(samples[pressed_from:])
            if last is None:
                fail("kestrune's sound had stopped before Space was sent")
            stops.append(1000.0 * (watcher.arrival_of(pressed_from + last + 1) - start))
        self.report(f"[{self.path_label}] kestrune Space during playback -> sound stops, median / worst of 12",
                    f"{statistics.median(stops):.1f} / {max(stops):.1f} ms", "none", None)

        pid = int(subprocess.run(["tmux", "display-message", "-p", "-t", session,
                                  "#{pane_pid}"], capture_output=True, text=True).stdout)
        send("Enter")
        wait_for("Playing")
        time.sleep(1)
        cpu, wakeups = self._cost_of(pid, seconds=5)
        self.report(f"[{self.path_label}] kestrune CPU while playing (all threads)", f"{cpu:.2f} % of a core",
                    "<= 1.5 %", cpu <= 1.5)
        self.report(f"[{self.path_label}] kestrune wake-ups while playing (all threads)", f"{wakeups:.0f} /s",
                    "<= 300 /s", wakeups <= 300)
        send("Space")
        wait_for("Stopped")
        send("Escape")
        wait_for("Exit anyway?")
        send("y")

    def hotclip_figures(self, path):
        """Left Shift (a file here) -> first sound of the clip, each press after the device
        was let go; then, through the server, the resident process's cost while it waits."""
        hotclip = os.path.join(self.build, "tools", "hotclip", "hotclip")
        if not os.access(hotclip, os.X_OK):
            fail(f"no program at {hotclip}")
        runtime = self.path("hotclip-" + path.name)
        os.makedirs(runtime, exist_ok=True)
        shift = os.path.join(runtime, "shift")
        with open(shift, "w") as handle:
            handle.write("0")
        env, watcher = path.open("hotclip", PCSIM_SPEAKER="auto", PCSIM_SHIFT="file:" + shift,
                                 XDG_RUNTIME_DIR=runtime)
        subprocess.run([hotclip], env=env, check=True)
        with open(os.path.join(runtime, "hotclip.pid")) as handle:
            pid = int(handle.read())
        latencies = []
        try:
            time.sleep(1)
            runs = 5 if self.args.quick else 12
            for _ in range(runs):
                quiet_from = watcher.sample_count()
                start = time.monotonic()
                with open(shift, "w") as handle:
                    handle.write("1")
                heard = watcher.first_sound_after(quiet_from, timeout=5)
                if heard is None:
                    fail("hotclip's clip was never heard")
                latencies.append(1000.0 * (heard - start))
                time.sleep(0.2)
                with open(shift, "w") as handle:
                    handle.write("0")
                time.sleep(3.5)  # the clip's end, and the device let go
            median = statistics.median(latencies)
            goal = GOALS[path.name]["hotclip"]
            self.report(f"[{path.label}] hotclip press -> first sound, median / worst of {runs}",
                        f"{median:.1f} / {max(latencies):.1f} ms", goal_text(goal),
                        meets(goal, median, max(latencies)))
            if path.name == "server":
                cpu, wakeups = self._cost_of(pid, seconds=10)
                self.report(f"[{path.label}] hotclip CPU while it waits (all threads)",
                            f"{cpu:.2f} % of a core", f"<= {IDLE_CPU_GOAL} %",
                            cpu <= IDLE_CPU_GOAL)
                self.report(f"[{path.label}] hotclip wake-ups while it waits", f"{wakeups:.0f} /s",
                            "none", None)
        finally:
            os.kill(pid, 15)
            watcher.stop()

    @staticmethod
    def _threads_counters(pid):
        """Per thread: CPU time (ns) and wake-ups (the times it gave up the processor to wait:
        its voluntary context switches)."""
        counters = {}
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                # The first field of schedstat: nanoseconds on the processor.
                with open(f"/proc/{pid}/task/{task}/schedstat") as handle:
                    ticks = int(handle.read().split()[0])
                with open(f"/proc/{pid}/task/{task}/status") as handle:
                    waits = next(int(line.split()[1]) for line in handle
                                 if line.startswith("voluntary_ctxt_switches"))
                with open(f"/proc/{pid}/task/{task}/comm") as handle:
                    name = handle.read().strip()
            except (OSError, StopIteration):
                continue
            label = "main" if int(task) == pid else f"{name}:{task}"
            counters[label] = (ticks, waits)
        return counters

    def _cost_of(self, pid, seconds):
        ns_per_s = 1e9
        t0 = time.monotonic()
        before = self._threads_counters(pid)
        time.sleep(seconds)
        after = self._threads_counters(pid)
        elapsed = time.monotonic() - t0
        ticks = wakeups = 0
        shares = []
        for label, (ticks1, waits1) in after.items():
            ticks0, waits0 = before.get(label, (0, 0))
            ticks += ticks1 - ticks0
            wakeups += waits1 - waits0
            shares.append(f"{label} {(waits1 - waits0) / elapsed:.0f}/s "
                          f"{100.0 * (ticks1 - ticks0) / ns_per_s / elapsed:.2f} %")
        print("    by thread: " + ", ".join(sorted(shares)), flush=True)
        return 100.0 * ticks / ns_per_s / elapsed, wakeups / elapsed


def main():
    repo = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(repo, "build", "release"))
    parser.add_argument("--stress-runs", type=int, default=10)
    parser.add_argument("--stress-cpus", type=int, default=os.cpu_count())
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", choices=("clipplay", "kestrune", "hotclip", "load"))
    parser.add_argument("--path", choices=("disk", "server", "both"), default="both")
    parser.add_argument("--figures", help="also append each figure to this file, tab-separated:"
                        " figure, value, 1 or 0 for the goal met (empty: no goal)")
    args = parser.parse_args()
    if args.quick:
        args.stress_runs = 0
    bench = Bench(args)
    # The figures depend on what else the machine runs: say how busy it was.
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors, "
          f"as {'root' if os.geteuid() == 0 else 'an unprivileged user'}", flush=True)
    paths = []
    try:
        if args.path in ("disk", "both"):
            paths.append(DiskPath(bench))
        if args.path in ("server", "both"):
            paths.append(ServerPath(bench))
        parts = {"clipplay": bench.clipplay_figures, "kestrune": bench.kestrune_figures,
                 "hotclip": bench.hotclip_figures}
        for name, part in parts.items():
            for path in paths:
                if args.only in (None, name):
                    part(path)
        if args.only in (None, "load"):
            bench.gaps_under_load()
    finally:
        for path in paths:
            if hasattr(path, "close"):
                path.close()
        bench.cleanup()
    print(f"load average {os.getloadavg()[0]:.1f} at the end", flush=True)
    return 0 if all(bench.results) else 1


if __name__ == "__main__":
    sys.exit(main())
