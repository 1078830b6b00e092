#!/usr/bin/env python3
"""Checks one manual page: both roff formatters and man itself read it without a single
warning, it has every section a user looks for, names every setting it must, and (for the
editor) documents every key of the editor's operating-instructions list."""

import argparse
import os
import re
import subprocess
import sys

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "ENVIRONMENT", "FILES", "EXIT STATUS",
            "EXAMPLES", "SEE ALSO"]


def formatter_complaints(command):
    run = subprocess.run(command, capture_output=True, text=True)
    complaints = (run.stdout + run.stderr).strip()
    if run.returncode != 0 and not complaints:
        complaints = f"exit status {run.returncode}"
    return [f"{command[0]}: {line}" for line in complaints.splitlines()]


def rendering_complaints(page):
    """What man-db says, on standard error, while it renders the page as a reader sees it."""
    environment = dict(os.environ, MANWIDTH="80", MANPAGER="cat", LC_ALL="C.UTF-8")
    run = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                         env=environment)
    complaints = run.stderr.strip().splitlines()
    if run.returncode != 0 and not complaints:
        complaints = [f"exit status {run.returncode}"]
    if run.returncode == 0 and not run.stdout.strip():
        complaints.append("renders nothing")
    return [f"man -l: {line}" for line in complaints]


def plain_words(roff):
    """The page's text, lower case, with roff's escapes for hyphens undone and every blank and
    hyphen dropped, so that "Ctrl\\-Left arrow" and "<Ctrl left arrow>" compare equal."""
    text = roff.replace("\\-", "-").lower()
    return re.sub(r"[\s\-]", "", text)


def section_headings(roff):
    return [heading.strip('"') for heading in re.findall(r"^\.SH\s+(.*)$", roff, re.M)]


def key_list_keys(layout_header):
    """The keys named in the instructions list of the editor's screen layout."""
    lines = re.search(r"key_list_lines\{(.*?)\};", layout_header, re.S).group(1)
    return sorted(set(re.findall(r"<([^>]+)>", lines)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("--groff", required=True)
    parser.add_argument("--mandoc", required=True)
    parser.add_argument("--require", action="append", default=[],
                        help="a word the page must contain (a setting's name)")
    parser.add_argument("--keys-from", help="the editor's screen layout header")
    args = parser.parse_args()

    faults = formatter_complaints([args.groff, "-ww", "-z", "-man", args.page])
    faults += formatter_complaints([args.mandoc, "-T", "lint", "-W", "warning", args.page])
    faults += rendering_complaints(args.page)

    with open(args.page, encoding="utf-8") as page_file:
        roff = page_file.read()
    headings = section_headings(roff)
    faults += [f"no section {name}" for name in SECTIONS if name not in headings]
    words = plain_words(roff)
    faults += [f"{word} is not mentioned" for word in args.require
               if plain_words(word) not in words]
    if args.keys_from:
        with open(args.keys_from, encoding="utf-8") as header:
            keys = key_list_keys(header.read())
        if not keys:
            faults.append(f"no keys found in {args.keys_from}")
        faults += [f"the key <{key}> of the instructions list is not documented" for key in keys
                   if plain_words(key) not in words]

    for fault in faults:
        print(f"{args.page}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
