/*
 * Builds key and chord note sets for a root and scale type from a table of scale offsets, and fits
 * sample pitch classes into a note set. buildScaleNotes pairs buildKeyNotes with buildChordNotes,
 * which takes the mask's classes when the mask is non-zero and otherwise every other key note.
 * Each transposition query builds its own TranspositionFinder.
 */
#include "engine/tuning/Scales.h"

#include <algorithm>
#include <cstdint>

const std::array<ScaleType, numScaleTypes> scaleTable { {
    { "acoustic", 7, { 0, 2, 4, 6, 7, 9, 11 } },
    { "diatonic", 7, { 0, 2, 4, 5, 7, 9, 11 } },
    { "harmonic major", 7, { 0, 2, 4, 5, 8, 9, 11 } },
    { "harmonic minor", 7, { 0, 2, 3, 5, 7, 8, 11 } },
    { "octatonic", 8, { 0, 1, 3, 4, 6, 7, 9, 10 } },
    { "hexatonic", 6, { 0, 1, 4, 5, 8, 9 } },
    { "whole tone", 6, { 0, 2, 4, 6, 8, 10 } },
} };

PitchClassList buildKeyNotes (int root, int scaleType) noexcept
{
    const auto& scale = scaleTable[(size_t) clampScaleType (scaleType)];
    // Reducing the root first keeps the sum at most 22, so one % 12 yields 0..11; root 14 with
    // offset 11 gives (11 + 2) % 12 = 1.
    const int reducedRoot = pitchClassOf (root);
    PitchClassList notes;
    for (int i = 0; i < scale.numDegrees; ++i)
        notes.add ((scale.offsets[(size_t) i] + reducedRoot) % 12);
    return notes;
}

// For -1: -1 % 12 is -1, plus 12 is 11, and 11 % 12 stays 11.
int pitchClassOf (int value) noexcept
{
    // A negative remainder would keep its sign; 64-bit so that INT_MIN is safe too.
    return (int) (((int64_t) value % 12 + 12) % 12);
}

int clampScaleType (int scaleType) noexcept
{
    return std::clamp (scaleType, 0, numScaleTypes - 1);
}

PitchClassList pitchClassesFromMask (uint16_t mask) noexcept
{
    PitchClassList notes;
    for (int i = 0; i < 12; ++i)
        if ((mask >> i) & 1)
            notes.add (i);
    return notes;
}

PitchClassList buildChordNotes (uint16_t mask, int root, int scaleType) noexcept
{
    if (mask != 0)
        return pitchClassesFromMask (mask);

    const auto scale = buildKeyNotes (root, scaleType);
    const int k = scale.size();
    // Diatonic (7 degrees) takes 4 notes at indices 0, 2, 4, 6; whole tone (6) takes 3 at 0, 2, 4.
    // The highest index always stays below k.
    const int numChordNotes = k >= 7 ? 4 : k >= 5 ? 3 : k >= 3 ? 2 : k >= 1 ? 1 : 0;

    PitchClassList chord;
    for (int i = 0; i < numChordNotes; ++i)
        chord.add (scale[i * 2]);
    return chord;
}

ScaleNotes buildScaleNotes (uint16_t mask, int root, int scaleType) noexcept
{
    return { buildKeyNotes (root, scaleType), buildChordNotes (mask, root, scaleType) };
}

std::optional<int> bestTransposition (const PitchClassList& samplePitchClasses, const PitchClassList& notes) noexcept
{
    return TranspositionFinder (notes).best (samplePitchClasses);
}

PitchClassList fittingTranspositions (const PitchClassList& samplePitchClasses, const PitchClassList& notes) noexcept
{
    return TranspositionFinder (notes).fitting (samplePitchClasses);
}
