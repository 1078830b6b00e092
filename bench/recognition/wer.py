#!/usr/bin/env python3
"""Word error rate of recognised sentences against what was said.

Usage: wer.py REFERENCES HYPOTHESES, two files with one sentence a line, in the same order.
Prints the errors, the number of reference words and the rate in per cent.
"""
import re
import sys


def words(line):
    return re.sub(r"[^a-z' ]", " ", line.lower()).split()


def edit_distance(reference, hypothesis):
    previous = list(range(len(hypothesis) + 1))
    for i, said in enumerate(reference, 1):
        current = [i]
        for j, heard in enumerate(hypothesis, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1,
                               previous[j - 1] + (said != heard)))
        previous = current
    return previous[-1]


def main():
    with open(sys.argv[1]) as file:
        references = [words(line) for line in file]
    with open(sys.argv[2]) as file:
        hypotheses = [words(line) for line in file]
    hypotheses += [[]] * (len(references) - len(hypotheses))
    errors = sum(edit_distance(r, h) for r, h in zip(references, hypotheses))
    total = sum(len(r) for r in references)
    print(f"{errors} {total} {100.0 * errors / max(total, 1):.1f}")


if __name__ == "__main__":
    main()
