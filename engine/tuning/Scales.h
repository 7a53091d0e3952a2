#pragma once

#include "engine/tuning/PitchClassList.h"
#include "engine/tuning/ScaleNotes.h"
#include "engine/tuning/TranspositionFinder.h"

#include <array>
#include <cstdint>
#include <optional>

/** The scale types the companion publishes, as offsets from the root in degree order. */
struct ScaleType
{
    const char* badgeWord;
    int numDegrees;
    std::array<int, 8> offsets;
};

constexpr int numScaleTypes = 7;
extern const std::array<ScaleType, numScaleTypes> scaleTable;

/** Key notes of a scale: its degrees from the root upward, in degree order (not sorted).
    The root counts modulo 12 and the type is clamped into the table, so the notes are always
    pitch classes 0..11. Pure; safe on any thread. */
PitchClassList buildKeyNotes (int root, int scaleType) noexcept;

/** Any value as a pitch class: its remainder modulo 12, never negative. */
int pitchClassOf (int value) noexcept;

/** A scale type clamped into the table: below 0 counts as 0, above the last as the last. */
int clampScaleType (int scaleType) noexcept;

/** The bits of a chord mask that name pitch classes (0..11); the others mean nothing. */
constexpr uint16_t chordMaskPitchClassBits = 0x0fff;

/** The absolute pitch classes of bits 0..11 of a chord mask, ascending. */
PitchClassList pitchClassesFromMask (uint16_t mask) noexcept;

/** Chord notes: those of the mask when it is not 0, else the 1st, 3rd, 5th and 7th key notes
    as far as the scale has them. */
PitchClassList buildChordNotes (uint16_t mask, int root, int scaleType) noexcept;

/** Both note sets of a scale and chord: buildKeyNotes and buildChordNotes together. */
ScaleNotes buildScaleNotes (uint16_t mask, int root, int scaleType) noexcept;

/** The cheapest shift in -9..+5 that maps every pitch class of the sample into the note set;
    an upward shift costs half a semitone more than the downward one of the same size.
    Empty sample pitch classes fit at 0; nothing fits an empty note set otherwise. To fit many
    samples into one note set, build one TranspositionFinder and ask it. */
std::optional<int> bestTransposition (const PitchClassList& samplePitchClasses, const PitchClassList& notes) noexcept;

/** Every fitting shift in -9..+5, ascending. */
PitchClassList fittingTranspositions (const PitchClassList& samplePitchClasses, const PitchClassList& notes) noexcept;
