#!/usr/bin/env python3
"""Writes an ARPA unigram language model of the words in the given sentences, all equally
likely, to standard output. Usage: closed_vocabulary.py SENTENCES
"""
import math
import re
import sys

with open(sys.argv[1]) as file:
    vocabulary = sorted({word for line in file
                         for word in re.sub(r"[^a-z' ]", " ", line.lower()).split()})
entries = ["<s>", "</s>"] + vocabulary
chance = math.log10(1.0 / len(entries))
print("\\data\\")
print(f"ngram 1={len(entries)}")
print()
print("\\1-grams:")
for word in entries:
    print(f"{chance:.4f} {word}")
print()
print("\\end\\")
