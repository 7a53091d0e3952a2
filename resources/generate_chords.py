#!/usr/bin/env python3
"""Writes the chord dictionary chords_no_supersets.json that names the chord in the header badge.

Usage: python3 generate_chords.py [output file]   (default: chords_no_supersets.json beside this script)

The dictionary is built from chord theory alone: every chord type below is spelled as chord
degrees above its root, and each type is written at each of the twelve roots. Only the standard
library is used, and the output is byte for byte the same on every run, so the file in the
repository can be checked against a fresh run (the tests do that).

Format: one JSON object. Property names are the root's spelling ("c", "cs", ... "b") followed by
the chord type, e.g. "a_13#9-110". Each value holds
  "chord_type"              "_" + symbol + "-" + serial number, e.g. "_7-17"
  "original_voicing"        the chord's MIDI notes, root in the octave from 48, degrees stacked
  "prime_form_kinda"        its absolute pitch classes, ascending
  "root"                    the root's pitch class
  "root_transposed_to_zero" the voicing with the root at 0
  "scale_supersets"         always empty
Only "chord_type", "prime_form_kinda" and "root" are read by the program.

Entries run type by type in serial order, each at the roots C to B. Serial numbers go from the
plain four-note chords through five- and six-note ones to the shell voicings (extended chords
without their fifth), so a lookup that takes the first entry of a pitch-class set gets the
simplest name. No two types spell the same set of intervals, so at any one root a pitch-class
set has a single name. Sharps in symbols are "#", flats "\u266d"; a symbol never holds the letter
"b" (the display turns a "b" after the first character into a flat), nor "_" or "-".
"""

import json
import os
import sys

# Semitones above the root of each chord degree; extensions sit above the octave in voicings.
DEGREE_SEMITONES = {
    "1": 0, "b9": 13, "2": 2, "9": 14, "#9": 15, "b3": 3, "3": 4, "4": 5, "11": 17, "b5": 6,
    "#11": 18, "5": 7, "#5": 8, "b13": 20, "bb7": 9, "6": 9, "13": 21, "b7": 10, "7": 11,
}

FLAT = "\u266d"

# (serial, symbol, degrees). Four-note chords, then five-note, six-note, and shell voicings.
CHORD_TYPES = [
    (1, "maj7", "1 3 5 7"),
    (2, "m6", "1 b3 5 6"),
    (3, "add9", "1 3 5 9"),
    (4, "6", "1 3 5 6"),
    (5, "m(add9)", "1 b3 5 9"),
    (6, "add11", "1 3 5 11"),
    (7, "m(add11)", "1 b3 5 11"),
    (8, "sus2sus4", "1 2 4 5"),
    (9, "dim7", "1 b3 b5 bb7"),
    (10, "m(maj7)", "1 b3 5 7"),
    (11, "maj7" + FLAT + "5", "1 3 b5 7"),
    (12, "maj7#5", "1 3 #5 7"),
    (13, "m7", "1 b3 5 b7"),
    (14, "7sus4", "1 4 5 b7"),
    (15, "7sus2", "1 2 5 b7"),
    (16, "7" + FLAT + "5", "1 3 b5 b7"),
    (17, "7", "1 3 5 b7"),
    (18, "7#5", "1 3 #5 b7"),
    (19, "maj7sus4", "1 4 5 7"),
    (20, "maj7sus2", "1 2 5 7"),
    (21, "6sus4", "1 4 5 6"),
    (22, "m7#5", "1 b3 #5 b7"),
    (23, "dim(maj7)", "1 b3 b5 7"),
    (24, "add#11", "1 3 5 #11"),
    (25, "m7" + FLAT + "5", "1 b3 b5 b7"),
    (26, "add" + FLAT + "13", "1 3 5 b13"),
    (27, "m(add" + FLAT + "13)", "1 b3 5 b13"),
    (28, "+add9", "1 3 #5 9"),
    (29, "6sus2", "1 2 5 6"),

    (30, "9", "1 3 5 b7 9"),
    (31, "maj9", "1 3 5 7 9"),
    (32, "m9", "1 b3 5 b7 9"),
    (33, "m(maj9)", "1 b3 5 7 9"),
    (34, "9sus4", "1 4 5 b7 9"),
    (35, "7" + FLAT + "9", "1 3 5 b7 b9"),
    (36, "7#9", "1 3 5 b7 #9"),
    (37, "7#11", "1 3 5 b7 #11"),
    (38, "7" + FLAT + "13", "1 3 5 b7 b13"),
    (39, "maj7#11", "1 3 5 7 #11"),
    (40, "m7add11", "1 b3 5 b7 11"),
    (41, "7sus4" + FLAT + "9", "1 4 5 b7 b9"),
    (42, "6/9", "1 3 5 6 9"),
    (43, "m6/9", "1 b3 5 6 9"),
    (44, "9" + FLAT + "5", "1 3 b5 b7 9"),
    (45, "9#5", "1 3 #5 b7 9"),
    (46, "m9" + FLAT + "5", "1 b3 b5 b7 9"),
    (47, "maj9sus4", "1 4 5 7 9"),
    (48, "7" + FLAT + "5" + FLAT + "9", "1 3 b5 b7 b9"),
    (49, "7" + FLAT + "5#9", "1 3 b5 b7 #9"),
    (50, "7#5" + FLAT + "9", "1 3 #5 b7 b9"),
    (51, "7#5#9", "1 3 #5 b7 #9"),
    (52, "maj9#5", "1 3 #5 7 9"),
    (53, "m7" + FLAT + "9", "1 b3 5 b7 b9"),
    (54, "7add13", "1 3 5 b7 13"),
    (55, "m7add13", "1 b3 5 b7 13"),
    (56, "maj7add13", "1 3 5 7 13"),
    (57, "dim7add9", "1 b3 b5 bb7 9"),
    (58, "m7" + FLAT + "13", "1 b3 5 b7 b13"),
    (59, "add9#11", "1 3 5 9 #11"),
    (60, "maj9" + FLAT + "5", "1 3 b5 7 9"),
    (61, "m7" + FLAT + "5add11", "1 b3 b5 b7 11"),
    (62, "m7" + FLAT + "5" + FLAT + "9", "1 b3 b5 b7 b9"),
    (63, "6#11", "1 3 5 6 #11"),
    (64, "7sus4add13", "1 4 5 b7 13"),

    # Elevenths keep their third (the usual voicing without it is 9sus4 above).
    (65, "11", "1 3 5 b7 9 11"),
    (66, "m11", "1 b3 5 b7 9 11"),
    (67, "maj11", "1 3 5 7 9 11"),
    # Thirteenths leave out the eleventh, and the fifth where a sharp eleventh takes its place.
    (68, "13", "1 3 5 b7 9 13"),
    (69, "maj13", "1 3 5 7 9 13"),
    (70, "m13", "1 b3 5 b7 9 13"),
    (71, "9#11", "1 3 5 b7 9 #11"),
    (72, "maj9#11", "1 3 5 7 9 #11"),
    (73, "13#11", "1 3 b7 9 #11 13"),
    (74, "maj13#11", "1 3 7 9 #11 13"),
    (75, "13" + FLAT + "9", "1 3 5 b7 b9 13"),
    (76, "13#9", "1 3 5 b7 #9 13"),
    (77, "7" + FLAT + "9#9", "1 3 5 b7 b9 #9"),
    (78, "7" + FLAT + "9" + FLAT + "13", "1 3 5 b7 b9 b13"),
    (79, "7#9" + FLAT + "13", "1 3 5 b7 #9 b13"),
    (80, "7" + FLAT + "9#11", "1 3 5 b7 b9 #11"),
    (81, "7#9#11", "1 3 5 b7 #9 #11"),
    (82, "9" + FLAT + "13", "1 3 5 b7 9 b13"),
    (83, "13sus4", "1 4 5 b7 9 13"),
    (84, "m11" + FLAT + "5", "1 b3 b5 b7 9 11"),
    (85, "m(maj11)", "1 b3 5 7 9 11"),
    (86, "6/9#11", "1 3 5 6 9 #11"),
    (87, "m(maj13)", "1 b3 5 7 9 13"),
    (88, "m6/9add11", "1 b3 5 6 9 11"),
    (89, "9#11" + FLAT + "13", "1 3 b7 9 #11 b13"),
    (90, "13" + FLAT + "9#11", "1 3 b7 b9 #11 13"),
    # The altered dominant: both altered ninths and the flat thirteenth, without the fifth.
    (91, "7 alt.", "1 3 b7 b9 #9 b13"),
    (92, "7" + FLAT + "9#9#11", "1 3 b7 b9 #9 #11"),
    (93, "7" + FLAT + "9#11" + FLAT + "13", "1 3 b7 b9 #11 b13"),
    (94, "7#9#11" + FLAT + "13", "1 3 b7 #9 #11 b13"),
    (95, "13#9#11", "1 3 b7 #9 #11 13"),
    (96, "m11" + FLAT + "13", "1 b3 b7 9 11 b13"),
    (97, "maj9#5#11", "1 3 #5 7 9 #11"),
    (98, "13sus4" + FLAT + "9", "1 4 5 b7 b9 13"),
    (99, "maj13sus4", "1 4 5 7 9 13"),

    # Shell voicings: the fifth and the inner extensions left out.
    (100, "9", "1 3 b7 9"),
    (101, "maj9", "1 3 7 9"),
    (102, "m9", "1 b3 b7 9"),
    (103, "m(maj9)", "1 b3 7 9"),
    (104, "6/9", "1 3 6 9"),
    (105, "7#9", "1 3 b7 #9"),
    (106, "m11", "1 b3 b7 11"),
    (107, "7" + FLAT + "9", "1 3 b7 b9"),
    (108, "13", "1 3 b7 13"),
    (109, "13" + FLAT + "9", "1 3 b7 b9 13"),
    (110, "13#9", "1 3 b7 #9 13"),
    (111, "maj13", "1 3 7 13"),
    (112, "m13", "1 b3 b7 13"),
    (113, "13#11", "1 3 b7 #11 13"),
    (114, "13sus4", "1 4 b7 13"),
]

ROOT_SPELLINGS = ["c", "cs", "d", "ds", "e", "f", "fs", "g", "gs", "a", "as", "b"]
VOICING_BASE_NOTE = 48


def interval_set(degrees):
    return frozenset(DEGREE_SEMITONES[d] % 12 for d in degrees.split())


def check_chord_types():
    serials = [serial for serial, _, _ in CHORD_TYPES]
    assert serials == list(range(1, len(CHORD_TYPES) + 1)), "serials must run 1, 2, 3, ..."

    seen = {}
    for serial, symbol, degrees in CHORD_TYPES:
        assert "b" not in symbol and "_" not in symbol and "-" not in symbol, symbol
        names = degrees.split()
        assert names[0] == "1" and len(set(names)) == len(names), degrees
        intervals = interval_set(degrees)
        assert len(intervals) == len(names), "two degrees on one pitch class: " + degrees
        assert 4 <= len(intervals) <= 6, degrees
        assert intervals not in seen, "serials %d and %d spell the same chord" % (seen.get(intervals, 0), serial)
        seen[intervals] = serial


def build_entries():
    entries = []
    for serial, symbol, degrees in CHORD_TYPES:
        semitones = sorted(DEGREE_SEMITONES[d] for d in degrees.split())
        chord_type = "_%s-%d" % (symbol, serial)
        for root in range(12):
            name = ROOT_SPELLINGS[root] + chord_type
            entries.append((name, {
                "chord_type": chord_type,
                "original_voicing": [VOICING_BASE_NOTE + root + s for s in semitones],
                "prime_form_kinda": sorted((root + s) % 12 for s in semitones),
                "root": root,
                "root_transposed_to_zero": semitones,
                "scale_supersets": [],
            }))
    return entries


def main(argv):
    if len(argv) > 2:
        sys.stderr.write(__doc__)
        return 2

    output = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                         "chords_no_supersets.json")
    check_chord_types()
    entries = build_entries()
    assert len(dict(entries)) == len(entries) == 12 * len(CHORD_TYPES)

    text = json.dumps(dict(entries), ensure_ascii=False, indent=1) + "\n"
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
