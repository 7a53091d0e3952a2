/*
 * Checks scale, chord and transposition helpers against hand-computed pitch classes.
 */
#include "engine/Scales.h"

#include <gtest/gtest.h>

TEST (Scales, DiatonicKeyAndChordNotes)
{
    EXPECT_EQ (buildKeyNotes (0, 1), (PitchClassList { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (buildChordNotes (0, 0, 1), (PitchClassList { 0, 4, 7, 11 }));
    // Shifting by 5 gives {5,7,9,11}, all inside the scale built above.
    EXPECT_EQ (bestTransposition ({ 0, 2, 4, 6 }, buildKeyNotes (0, 1)), 5);
}
