#!/usr/bin/env python3
"""Writes the mixture weights of a semi-continuous or phonetically tied model from its compressed
"sendump" form back into the sphinx binary "mixture_weights" file that sphinxtrain's bw reads.
Debian's US English model ships only the compressed form.

Usage: sendump_to_mixw.py SENDUMP MIXTURE_WEIGHTS

The compressed form holds, for every feature stream and codeword, one byte per senone: the
weight's negative logarithm in base 1.0001, shifted right by 10 bits.
"""
import math
import struct
import sys

LOG_BASE = 1.0001
SHIFT = 10


def read_header(data):
    """The header's strings and the offset after it."""
    offset = 0
    strings = []
    while True:
        (length,) = struct.unpack_from("<i", data, offset)
        offset += 4
        if length == 0:
            return strings, offset
        strings.append(data[offset:offset + length].rstrip(b"\0").decode())
        offset += length


def main():
    with open(sys.argv[1], "rb") as file:
        data = file.read()
    strings, offset = read_header(data)
    settings = dict(s.split(" ", 1) for s in strings if " " in s and s.split(" ")[0].endswith("_count"))
    if int(settings.get("cluster_count", "0")) != 0:
        sys.exit("sendump_to_mixw.py: clustered weights are not handled")
    features = int(settings.get("feature_count", "1"))
    codewords, senones = struct.unpack_from("<ii", data, offset)
    offset += 8
    expected = features * codewords * senones
    if len(data) - offset != expected:
        sys.exit(f"sendump_to_mixw.py: {len(data) - offset} bytes of weights, expected {expected}")
    step = math.log(LOG_BASE) * (1 << SHIFT)
    weights = [0.0] * expected  # laid out [senone][feature][codeword]
    for f in range(features):
        for c in range(codewords):
            row = data[offset:offset + senones]
            offset += senones
            for s, quantised in enumerate(row):
                weights[(s * features + f) * codewords + c] = math.exp(-quantised * step)
    for start in range(0, expected, codewords):
        total = sum(weights[start:start + codewords])
        for i in range(start, start + codewords):
            weights[i] /= total
    with open(sys.argv[2], "wb") as out:
        out.write(b"s3\nversion 1.0\nendhdr\n")
        out.write(struct.pack("<I", 0x11223344))
        out.write(struct.pack("<iiii", senones, features, codewords, expected))
        out.write(struct.pack(f"<{expected}f", *weights))


main()
