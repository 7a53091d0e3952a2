#pragma once

#include "engine/tuning/PitchClassList.h"

#include <array>
#include <cstdint>
#include <optional>

/** The smallest and largest shift that a sample may be transposed by. */
constexpr int lowestTransposition = -9;
constexpr int highestTransposition = 5;

/**
    Fits samples' pitch classes into one note set, for the refits that fit hundreds of voices or
    events at once.

    The note set is turned once into twelve-bit masks, one per shift, of the pitch classes that
    the shift carries into the set. A sample then fits at a shift when its own mask (pitch
    classes modulo 12) lies inside that shift's mask: a few bit operations per shift, in place
    of searching the note list for every pitch class at every shift. The answers are those of
    the search: note values outside 0..11 never match, and an empty sample fits at every shift.

    Pure and small (no allocation); safe on any thread.
*/
class TranspositionFinder
{
public:
    /** Prepares the masks of every shift for the note set. */
    explicit TranspositionFinder (const PitchClassList& notes) noexcept;

    /** The cheapest fitting shift in -9..+5; an upward shift costs half a semitone more than
        the downward one of the same size. Empty when nothing fits. */
    std::optional<int> best (const PitchClassList& samplePitchClasses) const noexcept;

    /** Every fitting shift in -9..+5, ascending. */
    PitchClassList fitting (const PitchClassList& samplePitchClasses) const noexcept;

private:
    static constexpr int numShifts = highestTransposition - lowestTransposition + 1;

    /** For shift s at index s - lowestTransposition: the pitch classes p with (p + s) mod 12 in the notes. */
    std::array<uint16_t, numShifts> fittingClassesByShift {};
};
