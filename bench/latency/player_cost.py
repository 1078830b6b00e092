#!/usr/bin/env python3
"""What clipplay costs while it plays a 6 s clip, beside the players a desktop already has.

Each round plays the same sound four ways, one after the other: clipplay into the null speaker
(PCSIM_SPEAKER=null), clipplay through a PulseAudio server of the bench's own (the one latency.py
starts), and the clip's rendering as a WAV file through `paplay` and through sox `play` on the
same server. Every run is measured by the kernel's account of the whole process, all its threads
(wait4's rusage): CPU time, and wake-ups as context switches (voluntary and involuntary). The
rounds are interleaved so that a change in the machine's load touches all four alike; the figures
are the medians over the rounds.

Figures, each against its goal:
  clipplay into the null speaker, wake-ups per second        goal <= 150
  clipplay through the server, CPU / sox play's CPU           goal <= 3x
  (and beside paplay's, told)

Usage: player_cost.py [--build DIR] [--rounds N]
Needs sox, paplay and pulseaudio. Runs for about 25 s a round.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from latency import PulseServer, PulseWatcher, fail  # noqa: E402

CLIP_SECONDS = 6


def measured(command, env):
    """Runs `command` to its end; its wall time (s), CPU time (s) and context switches."""
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        fail(f"{' '.join(command)} ended with status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_nvcsw + usage.ru_nivcsw


def make_clip(work, cliprec, clipplay):
    """A clip recorded through the kit's WAV digitizer, and its sound as a WAV file."""
    tone = os.path.join(work, "tone.wav")
    clip = os.path.join(work, "clip.raw")
    rendered = os.path.join(work, "clip.wav")
    subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", "1", tone, "synth",
                    str(CLIP_SECONDS + 1), "sine", "300", "tremolo", "3", "80"], check=True)
    env = dict(os.environ, PCSIM_SPEAKER="null", PCSIM_COM1="wav:" + tone)
    subprocess.run([cliprec, clip, str(CLIP_SECONDS), "1"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    env = dict(os.environ, PCSIM_SPEAKER="wav:" + rendered, PCSIM_COM1="none")
    subprocess.run([clipplay, clip], env=env, check=True, stdout=subprocess.DEVNULL)
    return clip, rendered


def main():
    repo = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(repo, "build", "release"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    build = os.path.realpath(args.build)
    clipplay = os.path.join(build, "tools", "clipplay", "clipplay")
    cliprec = os.path.join(build, "tools", "cliprec", "cliprec")
    for program in (clipplay, cliprec):
        if not os.access(program, os.X_OK):
            fail(f"no program at {program} (build the release preset first)")
    for tool in ("sox", "play", "paplay", "pulseaudio"):
        if shutil.which(tool) is None:
            fail(f"{tool} is needed")
    print(f"load average {os.getloadavg()[0]:.1f} on {len(os.sched_getaffinity(0))} of "
          f"{os.cpu_count()} processors", flush=True)

    work = tempfile.mkdtemp(prefix="player-cost.")
    server = None
    watcher = None
    try:
        clip, rendered = make_clip(work, cliprec, clipplay)
        server = PulseServer(os.path.join(work, "pulse"))
        # The monitor's stream keeps the null sink awake between the runs, as latency.py does.
        watcher = PulseWatcher(server)
        null_env = dict(os.environ, PCSIM_SPEAKER="null", PCSIM_COM1="none")
        pulse_env = server.client_env(PCSIM_SPEAKER="auto")
        players = {
            "clipplay, null speaker": ([clipplay, clip], null_env),
            "clipplay, PulseAudio": ([clipplay, clip], pulse_env),
            "paplay": (["paplay", rendered], server.client_env()),
            "sox play": (["play", "-q", rendered], server.client_env(AUDIODRIVER="alsa", AUDIODEV="pulse")),
        }
        runs = {name: [] for name in players}
        for _ in range(args.rounds):
            for name, (command, env) in players.items():
                runs[name].append(measured(command, env))
    finally:
        if watcher is not None:
            watcher.stop()
        if server is not None:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)

    medians = {name: tuple(statistics.median(run[i] for run in results) for i in range(3))
               for name, results in runs.items()}
    print(f"{'player (median of ' + str(args.rounds) + ')':<28} {'wall s':>7} {'CPU s':>8} "
          f"{'switches':>9} {'per s':>7}")
    for name, (wall, cpu, switches) in medians.items():
        print(f"{name:<28} {wall:>7.2f} {cpu:>8.4f} {switches:>9.0f} {switches / wall:>7.0f}")

    _, _, null_switches = medians["clipplay, null speaker"]
    null_rate = null_switches / medians["clipplay, null speaker"][0]
    pulse_cpu = medians["clipplay, PulseAudio"][1]
    ratios = [
        ("clipplay into the null speaker, wake-ups per second", f"{null_rate:.0f} /s",
         "<= 150 /s", null_rate <= 150),
        ("clipplay through the server, CPU / sox play's", f"{pulse_cpu / medians['sox play'][1]:.2f}x",
         "<= 3x", pulse_cpu <= 3 * medians["sox play"][1]),
        ("clipplay through the server, CPU / paplay's", f"{pulse_cpu / medians['paplay'][1]:.2f}x",
         "none", None),
    ]
    verdicts = []
    for figure, value, goal, ok in ratios:
        verdict = "(told, no goal)" if ok is None else ("meets the goal" if ok else
                                                        "MISSES the goal")
        print(f"{figure:<56} {value:<10} goal {goal:<10} {verdict}", flush=True)
        if ok is not None:
            verdicts.append(ok)
    return 0 if all(verdicts) else 1


if __name__ == "__main__":
    sys.exit(main())
