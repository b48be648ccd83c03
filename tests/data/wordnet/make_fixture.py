#!/usr/bin/env python3
"""Cuts the small WordNet of the tests out of the real one.

Usage: tests/data/wordnet/make_fixture.py [WORDNET_DIR]   (default /usr/share/wordnet)

For every word of words.txt it keeps what a lookup of that word can touch: the index lines of
the word itself, of the bases its exception lines name and of the bases WordNet's detachment
rules give, in every part of speech, with every synset those index lines list, and the
word's exception lines. A lookup of a listed word therefore answers exactly as on the real
files. The license header of the real files is kept in front of each data and index file.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/wordnet"
SUFFIXES = ["noun", "verb", "adj", "adv"]
# The same rules as the backend's dictionary, per part of speech.
RULES = {
    "noun": [("s", ""), ("ses", "s"), ("xes", "x"), ("zes", "z"), ("ches", "ch"),
             ("shes", "sh"), ("men", "man"), ("ies", "y")],
    "verb": [("s", ""), ("ies", "y"), ("es", "e"), ("es", ""), ("ed", "e"), ("ed", ""),
             ("ing", "e"), ("ing", "")],
    "adj": [("er", ""), ("est", ""), ("er", "e"), ("est", "e")],
    "adv": [],
}


def read_lines(name):
    with open(os.path.join(SOURCE, name), encoding="latin-1") as f:
        return f.read().split("\n")


def header_and_body(lines):
    header = [line for line in lines if line.startswith("  ")]
    body = [line for line in lines if line and not line.startswith("  ")]
    return header, body


def main():
    with open(os.path.join(HERE, "words.txt")) as f:
        words = sorted({line.strip().lower() for line in f if line.strip() and not line.startswith("#")})
    exceptions = {}
    for suffix in SUFFIXES:
        for line in read_lines(suffix + ".exc"):
            fields = line.split()
            if fields:
                exceptions.setdefault(suffix, {}).setdefault(fields[0], []).append(line)
    candidates = set()
    for word in words:
        candidates.add(word)
        for suffix in SUFFIXES:
            for line in exceptions.get(suffix, {}).get(word, []):
                candidates.update(line.split()[1:])
            for ending, replacement in RULES[suffix]:
                if len(word) > len(ending) and word.endswith(ending):
                    candidates.add(word[: -len(ending)] + replacement)
    for suffix in SUFFIXES:
        header, index = header_and_body(read_lines("index." + suffix))
        kept_index, offsets = [], set()
        for line in index:
            fields = line.split()
            if fields[0] in candidates:
                kept_index.append(line)
                synset_count, pointer_count = int(fields[2]), int(fields[3])
                first = 4 + pointer_count + 2
                offsets.update(fields[first : first + synset_count])
        data_header, data = header_and_body(read_lines("data." + suffix))
        kept_data = [line for line in data if line.split(" ", 1)[0] in offsets]
        write("index." + suffix, header + kept_index)
        write("data." + suffix, data_header + kept_data)
        kept_exc = [line for word in words for line in exceptions.get(suffix, {}).get(word, [])]
        write(suffix + ".exc", sorted(kept_exc))


def write(name, lines):
    with open(os.path.join(HERE, name), "w", encoding="latin-1") as f:
        f.write("".join(line + "\n" for line in lines))


main()
