#!/usr/bin/env python3
"""latency.py's figures on one core, on two cores and on all of them, side by side.

Runs latency.py three times, pinned with taskset to CPU 0, to CPUs 0 and 1, and not pinned
(every process it starts, the programs, tmux and the sound server, inherits the pinning), and
prints each figure in three columns, with whether it met its goal on each. Arguments after
`--` go to latency.py (for instance `-- --quick --path server`).

Usage: by_cores.py [--cores 0 0,1 all] [-- LATENCY ARGUMENTS]
Needs taskset and what latency.py needs.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))


def run_pinned(cores, arguments):
    """latency.py's figures, pinned to `cores`: (figure, value) in order, the value marked
    with "!" where it missed its goal."""
    with tempfile.NamedTemporaryFile("r", suffix=".tsv") as table:
        command = [sys.executable, os.path.join(HERE, "latency.py"), "--figures",
                   table.name] + arguments
        if cores != "all":
            command = ["taskset", "-c", cores] + command
        print(f"== {' '.join(command)}", flush=True)
        subprocess.run(command)
        found = []
        for line in table.read().splitlines():
            figure, value, ok = line.split("\t")
            found.append((figure, value + ("!" if ok == "0" else "")))
        return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cores", nargs="+", default=["0", "0,1", "all"])
    parser.add_argument("latency_arguments", nargs="*")
    args = parser.parse_args()
    if shutil.which("taskset") is None:
        print("by_cores.py: taskset is needed", file=sys.stderr)
        return 1
    columns = {cores: dict(run_pinned(cores, args.latency_arguments)) for cores in args.cores}
    order = []
    for column in columns.values():
        order += [figure for figure in column if figure not in order]

    def label(cores):
        if cores == "all":
            return f"all {os.cpu_count()} cores"
        count = len(cores.split(","))
        return f"{count} core{'s' if count > 1 else ''} ({cores})"

    print()
    print("| figure | " + " | ".join(label(cores) for cores in args.cores) + " |")
    print("|---|" + "---|" * len(args.cores))
    for figure in order:
        cells = [columns[cores].get(figure, "-") for cores in args.cores]
        print(f"| {figure} | " + " | ".join(cells) + " |")
    print("\n(! marks a figure that missed its goal)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
