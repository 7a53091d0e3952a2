/*
 * Checks the scale functions against fixed tables and against a brute-force search. Each
 * key-and-chord row gives a root, scale type and chord mask with the expected key notes and chord
 * notes, including roots and types outside their ranges. Each transposition row gives a sample's
 * pitch classes and a note set with the expected best shift and every fitting shift. The last test
 * compares one reused TranspositionFinder with the search written out, over all 4096 note masks
 * and 83 samples.
 */
#include "engine/tuning/Scales.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
struct NoteSetCase
{
    const char* description;
    int root;
    int scaleType;
    // Zero derives the chord from the scale; any other value replaces it, even one whose only set
    // bits lie above 11, which then gives no chord notes.
    uint16_t chordMask;
    PitchClassList keyNotes;
    PitchClassList chordNotes;
};

const NoteSetCase noteSetCases[] = {
    { "C diatonic", 0, 1, 0, { 0, 2, 4, 5, 7, 9, 11 }, { 0, 4, 7, 11 } },
    { "A harmonic minor", 9, 3, 0, { 9, 11, 0, 2, 4, 5, 8 }, { 9, 0, 4, 8 } },
    { "D harmonic minor", 2, 3, 0, { 2, 4, 5, 7, 9, 10, 1 }, { 2, 5, 9, 1 } },
    { "D octatonic leaves its eighth note out of the chord", 2, 4, 0, { 2, 3, 5, 6, 8, 9, 11, 0 }, { 2, 5, 8, 11 } },
    { "hexatonic gives three chord notes", 0, 5, 0, { 0, 1, 4, 5, 8, 9 }, { 0, 4, 8 } },
    { "whole tone gives three chord notes", 0, 6, 0, { 0, 2, 4, 6, 8, 10 }, { 0, 4, 8 } },
    { "type above the table counts as whole tone", 0, 7, 0, { 0, 2, 4, 6, 8, 10 }, { 0, 4, 8 } },
    { "negative type counts as acoustic", 0, -3, 0, { 0, 2, 4, 6, 7, 9, 11 }, { 0, 4, 7, 11 } },
    { "extreme type counts as acoustic", 0, INT_MIN, 0, { 0, 2, 4, 6, 7, 9, 11 }, { 0, 4, 7, 11 } },
    { "root above 11 wraps", 14, 1, 0, { 2, 4, 6, 7, 9, 11, 1 }, { 2, 6, 9, 1 } },
    { "negative root counts from below: -1 is B", -1, 1, 0, { 11, 1, 3, 4, 6, 8, 10 }, { 11, 3, 6, 10 } },
    { "-11 is C#", -11, 1, 0, { 1, 3, 5, 6, 8, 10, 0 }, { 1, 5, 8, 0 } },
    { "smallest root does not overflow", INT_MIN, 1, 0, { 4, 6, 8, 9, 11, 1, 3 }, { 4, 8, 11, 3 } },
    { "largest root does not overflow", INT_MAX, 1, 0, { 7, 9, 11, 0, 2, 4, 6 }, { 7, 11, 2, 6 } },
    { "a mask gives its pitch classes, ascending", 0, 1, 0x091, { 0, 2, 4, 5, 7, 9, 11 }, { 0, 4, 7 } },
    { "a mask ignores the scale", 2, 3, 0x891, { 2, 4, 5, 7, 9, 10, 1 }, { 0, 4, 7, 11 } },
    { "bits above 11 are ignored", 0, 1, 0x1001, { 0, 2, 4, 5, 7, 9, 11 }, { 0 } },
    { "a mask of only high bits still counts as given", 0, 1, 0xf000, { 0, 2, 4, 5, 7, 9, 11 }, {} },
};

struct TranspositionCase
{
    const char* description;
    PitchClassList samplePitchClasses;
    PitchClassList notes;
    std::optional<int> best;
    PitchClassList fitting;
};

const PitchClassList cDiatonic { 0, 2, 4, 5, 7, 9, 11 };
const PitchClassList wholeToneOnC { 0, 2, 4, 6, 8, 10 };
// Every shift from -9 to 5, which is what an empty sample fits.
const PitchClassList allShifts { -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5 };

// Downward shifts cost their size and upward ones their size plus a half, so in C diatonic a C
// sharp goes down 1 (cost 1) rather than up 1 (cost 1.5), and up 5 (cost 5.5) beats down 7 or down
// 6.
const TranspositionCase transpositionCases[] = {
    { "C major triad fits as it is", { 0, 4, 7 }, cDiatonic, 0, { -7, -5, 0, 5 } },
    { "down is cheaper than up", { 1 }, cDiatonic, -1, { -9, -8, -6, -4, -2, -1, 1, 3, 4 } },
    { "up five beats down seven", { 0, 2, 4, 6 }, cDiatonic, 5, { -7, 5 } },
    { "up five beats down six", { 0 }, { 5, 6 }, 5, { -7, -6, 5 } },
    { "nothing fits a cluster", { 0, 1, 2 }, cDiatonic, std::nullopt, {} },
    { "nothing fits a semitone in whole tones", { 0, 1 }, wholeToneOnC, std::nullopt, {} },
    { "tritone is in the whole-tone scale", { 6 }, wholeToneOnC, 0, { -8, -6, -4, -2, 0, 2, 4 } },
    { "empty sample fits everything", {}, cDiatonic, 0, allShifts },
    { "empty sample fits an empty set", {}, {}, 0, allShifts },
    { "nothing fits an empty set", { 0 }, {}, std::nullopt, {} },
    { "13 counts as 1", { 13 }, cDiatonic, -1, { -9, -8, -6, -4, -2, -1, 1, 3, 4 } },
    { "-1 counts as 11", { -1 }, cDiatonic, 0, { -9, -7, -6, -4, -2, 0, 1, 3, 5 } },
    { "extreme pitch class does not overflow", { INT_MIN }, cDiatonic, 0, { -9, -7, -5, -4, -2, 0, 1, 3, 5 } },
    { "note-set values outside 0..11 never match", { 0 }, { 12, -12 }, std::nullopt, {} },
};
} // namespace

TEST (Scales, KeyAndChordNotes)
{
    for (const auto& c : noteSetCases)
    {
        SCOPED_TRACE (c.description);
        EXPECT_EQ (buildKeyNotes (c.root, c.scaleType), c.keyNotes);
        EXPECT_EQ (buildChordNotes (c.chordMask, c.root, c.scaleType), c.chordNotes);
    }
}

TEST (Scales, PitchClassesFromMask)
{
    // A zero mask gives no pitch classes, and bits above 11 are ignored, so 0xffff gives just the
    // twelve.
    EXPECT_EQ (pitchClassesFromMask (0), PitchClassList {});
    EXPECT_EQ (pitchClassesFromMask (0xffff), (PitchClassList { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
    EXPECT_EQ (pitchClassesFromMask (0x091), (PitchClassList { 0, 4, 7 }));
}

TEST (Scales, Transposition)
{
    for (const auto& c : transpositionCases)
    {
        SCOPED_TRACE (c.description);
        EXPECT_EQ (bestTransposition (c.samplePitchClasses, c.notes), c.best);
        EXPECT_EQ (fittingTranspositions (c.samplePitchClasses, c.notes), c.fitting);
    }
}

namespace
{
/** The search written out: every shift, every pitch class looked up in the note list. */
std::optional<int> searchEveryShift (const PitchClassList& samplePitchClasses, const PitchClassList& notes)
{
    std::optional<int> best;
    float bestCost = 0.0f;
    // Tries every shift in the range in ascending order, with no shortcut.
    for (int shift = lowestTransposition; shift <= highestTransposition; ++shift)
    {
        bool fits = true;
        for (auto p : samplePitchClasses)
            fits = fits && notes.contains ((int) ((((int64_t) p + shift) % 12 + 12) % 12));

        // Shift 5 costs 5.5 and shift -7 costs 7.
        const float cost = shift > 0 ? (float) shift + 0.5f : (float) -shift;
        if (fits && (! best || cost < bestCost))
        {
            best = shift;
            bestCost = cost;
        }
    }
    return best;
}
} // namespace

// One finder answers for many samples in a refit: its answer for each must be the search's,
// whatever sample came before, for every note set (also with values outside 0..11 or repeated).
TEST (Scales, OneFinderGivesTheSearchesAnswerForEverySample)
{
    // Extremes and repeated values first, then every one- or two-pitch-class set, two-element ones
    // with the larger first: 78 of them.
    std::vector<PitchClassList> samples { {}, { INT_MIN }, { INT_MAX, -25 }, { 0, 4, 7, 0, 4, 7 }, { 13, -1, 26 } };
    for (int a = 0; a < 12; ++a)
        for (int b = a; b < 12; ++b)
            samples.push_back (a == b ? PitchClassList { a } : PitchClassList { b, a });

    // All 4096 masks of twelve bits.
    for (int noteMask = 0; noteMask < 4096; ++noteMask)
    {
        auto notes = pitchClassesFromMask ((uint16_t) noteMask);
        if (noteMask % 3 == 0)
        {
            // Values from 12 to 23 and from -12 to -1, outside 0 to 11.
            notes.add (noteMask % 12 + 12); // neither matches anything
            notes.add (noteMask % 12 - 12);
        }
        // Every fifth mask lists its first note twice.
        if (noteMask % 5 == 0 && ! notes.isEmpty())
            notes.add (notes[0]);

        // One finder for all samples, so anything it kept from the previous sample would show in
        // the next answer.
        const TranspositionFinder finder (notes);
        for (const auto& sample : samples)
        {
            const auto expected = searchEveryShift (sample, notes);
            // Fails at the first mismatch and prints only the mask and the sample's first element,
            // rather than reporting each of the many comparisons.
            if (finder.best (sample) != expected)
                FAIL() << "note mask " << noteMask << ", sample of " << sample.size() << " pitch classes starting "
                       << (sample.isEmpty() ? 0 : sample[0]);
        }
    }
}
