#!/usr/bin/env python3
"""hotclip's left Shift press -> first sound when it follows the key through an X server (a
private Xvfb, the key pressed through XTEST as a keyboard would) and plays through SDL's disk
audio driver, as bench/latency/latency.py measures it with the file source. Each hotclip program
named is measured in turns, ROUNDS times PRESSES presses, so that the machine's load falls on them
alike; the presses come at different points of the second, since a resident copy at rest may
sleep up to a second between its batches.

Usage: x11_press_latency.py [--build DIR] [--rounds N] [--presses N] [HOTCLIP...]
  (default: the hotclip of the build, build/release)
"""

import argparse
import ctypes
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "latency"))
import latency  # noqa: E402  (the disk driver's watcher and environment)

XK_SHIFT_L = 0xFFE1


def fail(message):
    print(f"x11_press_latency.py: {message}", file=sys.stderr)
    sys.exit(1)


class XServer:
    """A private Xvfb and a connection to it that presses keys through XTEST."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
             "640x480x24"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            fail("Xvfb did not start")
        self.display = ":" + number
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.connection = self.x11.XOpenDisplay(self.display.encode())
        if not self.connection:
            fail(f"cannot connect to {self.display}")
        self.shift_l = self.x11.XKeysymToKeycode(self.connection, XK_SHIFT_L)

    def key(self, down):
        """The left Shift goes down or up; returns the monotonic time just before."""
        when = time.monotonic()
        self.xtst.XTestFakeKeyEvent(self.connection, self.shift_l, 1 if down else 0, 0)
        self.x11.XSync(self.connection, 0)
        return when

    def stop(self):
        self.x11.XCloseDisplay(self.connection)
        self.process.terminate()
        self.process.wait()


def measure(bench, server, program, tag, presses):
    """The latencies in ms of `presses` presses of one resident copy of `program`."""
    runtime = bench.path("runtime-" + tag)
    os.makedirs(runtime, exist_ok=True)
    env, watcher = latency.DiskPath(bench).open(tag, PCSIM_SPEAKER="auto", PCSIM_SHIFT="auto",
                                                DISPLAY=server.display, XDG_RUNTIME_DIR=runtime)
    subprocess.run([program], env=env, check=True)
    with open(os.path.join(runtime, "hotclip.pid")) as handle:
        pid = int(handle.read())
    latencies = []
    try:
        time.sleep(1.5)
        for press in range(presses):
            quiet_from = watcher.sample_count()
            pressed = server.key(True)
            heard = watcher.first_sound_after(quiet_from, timeout=5)
            if heard is None:
                fail(f"{program}: the clip was never heard")
            latencies.append(1000.0 * (heard - pressed))
            time.sleep(0.2)
            server.key(False)
            # The clip's end, the device let go, and a different point of the next second.
            time.sleep(3.5 + 0.17 * press)
    finally:
        os.kill(pid, signal.SIGTERM)
        while os.path.exists(f"/proc/{pid}"):
            time.sleep(0.05)
        watcher.stop()
    return latencies


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "release"))
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--presses", type=int, default=6)
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()
    args.quick = True  # what latency.Bench asks: no stress-ng needed here
    programs = [os.path.realpath(p) for p in args.programs] or [
        os.path.join(os.path.realpath(args.build), "tools", "hotclip", "hotclip")]
    for program in programs:
        if not os.access(program, os.X_OK):
            fail(f"no hotclip program at {program}")
    for device in (f"/dev/input/{name}" for name in
                   (os.listdir("/dev/input") if os.path.isdir("/dev/input") else [])):
        if device.startswith("/dev/input/event") and os.access(device, os.R_OK):
            fail(f"{device} is readable, so hotclip would read the kernel's keyboards")
    bench = latency.Bench(args)
    server = XServer()
    results = {program: [] for program in programs}
    try:
        for round_number in range(args.rounds):
            for index, program in enumerate(programs):
                tag = f"hotclip-{index}-{round_number}"
                results[program] += measure(bench, server, program, tag, args.presses)
    finally:
        server.stop()
        bench.cleanup()
    count = args.rounds * args.presses
    print(f"hotclip left Shift press through Xvfb -> first sound (disk driver), of {count}:")
    print(f"  {'median':>8} {'worst':>8} {'best':>8}  program")
    for program, values in results.items():
        print(f"  {statistics.median(values):6.1f} ms {max(values):5.1f} ms {min(values):5.1f} ms"
              f"  {program}")


if __name__ == "__main__":
    main()
