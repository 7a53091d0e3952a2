#include "engine/tuning/TranspositionFinder.h"

namespace
{
constexpr uint16_t allTwelve = 0x0fff;

/** The shifts from cheapest to dearest: 0, -1, +1, -2, +2, ... (an upward shift costs half a
    semitone more than the downward one of the same size, so no two cost the same). */
constexpr auto shiftsByCost()
{
    std::array<int, highestTransposition - lowestTransposition + 1> order {};
    size_t next = 0;
    for (int size = 0; next < order.size(); ++size)
    {
        if (-size >= lowestTransposition)
            order[next++] = -size;
        if (size > 0 && size <= highestTransposition)
            order[next++] = size;
    }
    return order;
}

constexpr auto cheapestFirst = shiftsByCost();
} // namespace

TranspositionFinder::TranspositionFinder (const PitchClassList& notes) noexcept
{
    // Values outside 0..11 never equal a pitch class taken modulo 12.
    uint16_t noteMask = 0;
    for (auto n : notes)
        if (n >= 0 && n < 12)
            noteMask = (uint16_t) (noteMask | (1u << n));

    // Pitch class p fits at shift s when note (p + s) mod 12 is set: the note mask rotated down by s.
    for (int shift = lowestTransposition; shift <= highestTransposition; ++shift)
    {
        const int down = (shift % 12 + 12) % 12;
        const auto rotated = (unsigned) (noteMask >> down) | (unsigned) (noteMask << (12 - down));
        fittingClassesByShift[(size_t) (shift - lowestTransposition)] = (uint16_t) (rotated & allTwelve);
    }
}

std::optional<int> TranspositionFinder::best (const PitchClassList& samplePitchClasses) const noexcept
{
    const auto sampleMask = samplePitchClasses.classMask();
    for (const int shift : cheapestFirst)
        if ((sampleMask & ~fittingClassesByShift[(size_t) (shift - lowestTransposition)]) == 0)
            return shift;
    return std::nullopt;
}

PitchClassList TranspositionFinder::fitting (const PitchClassList& samplePitchClasses) const noexcept
{
    const auto sampleMask = samplePitchClasses.classMask();
    PitchClassList shifts;
    for (int shift = lowestTransposition; shift <= highestTransposition; ++shift)
        if ((sampleMask & ~fittingClassesByShift[(size_t) (shift - lowestTransposition)]) == 0)
            shifts.add (shift);
    return shifts;
}
