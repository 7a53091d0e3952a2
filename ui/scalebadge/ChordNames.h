#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

class ChordNameTable;

/** Note names of a pitch class: "C#" spelling (any value, reduced into 0..11 first) and "D♭"
    spelling ("C" for anything outside 0..11). */
juce::String noteNameWithSharps (int pitchClass);
juce::String noteNameWithFlats (int pitchClass);

/** "acoustic", "diatonic", ... "whole tone" for scale types 0..6, "unknown" for anything else. */
juce::String scaleTypeWord (int scaleType);

/** The display text of a chord: the root name, a blank, then the chord text without its
    dictionary decorations (a leading "_", a root-spelling prefix such as "cs_", a trailing
    "-serial"), with "#" and "b" drawn as ♯ and ♭. */
juce::String formatChordName (const juce::String& rootName, const juce::String& chord);

/** The dictionary key of a chord mask: the pitch classes of bits 0..11, ascending, e.g. "0,3,7,10". */
juce::String chordTableKey (uint16_t mask);

/** The name of the chord with this mask at this root from the embedded dictionary (or the given
    table), e.g. "C m7"; empty when the mask is 0 or its pitch classes are not in the dictionary. */
juce::String lookupChordName (int chordRoot, uint16_t mask);
juce::String lookupChordName (const ChordNameTable& table, int chordRoot, uint16_t mask);
