#pragma once

#include "engine/library/SampleEntry.h"
#include "engine/tuning/PitchClassList.h"
#include "engine/tuning/Scales.h"

#include <juce_core/juce_core.h>

#include <optional>

/**
    Which sample of a pad's list a pad moves to. The audio thread decides with its own state when
    it carries a pad operation out; the message thread decides the same way, on the pad as its own
    operations leave it, so that the editor shows the outcome before any block has run.

    `findEntry` (name → const SampleEntry*, null when the library has none) and `isTaken`
    (name → bool: another playing pad has it as its current sample) are the caller's view of the
    library and of the other pads. Nothing here allocates.
*/
namespace PadSampleChoice
{
struct Pick
{
    int index = 0;
    int shift = 0; ///< the sample's fitting shift
    const SampleEntry* entry = nullptr;
};

/** Sample k when it is not taken, has an entry and fits the notes. */
template <typename FindEntry, typename IsTaken>
std::optional<Pick> fittingAt (const juce::StringArray& names, int k, const PitchClassList& notes,
                               FindEntry&& findEntry, IsTaken&& isTaken)
{
    if (! juce::isPositiveAndBelow (k, names.size()))
        return std::nullopt;

    const auto& name = names.getReference (k);
    if (isTaken (name))
        return std::nullopt;

    if (const SampleEntry* entry = findEntry (name))
        if (const auto shift = bestTransposition (entry->pitchClasses, notes))
            return Pick { k, *shift, entry };

    return std::nullopt;
}

/** The first fitting sample in list order. */
template <typename FindEntry, typename IsTaken>
std::optional<Pick> firstFitting (const juce::StringArray& names, const PitchClassList& notes, FindEntry&& findEntry,
                                  IsTaken&& isTaken)
{
    for (int k = 0; k < names.size(); ++k)
        if (const auto pick = fittingAt (names, k, notes, findEntry, isTaken))
            return pick;

    return std::nullopt;
}

/** The first fitting sample after `current`, wrapping round; the current sample is tried last. */
template <typename FindEntry, typename IsTaken>
std::optional<Pick> nextFitting (const juce::StringArray& names, int current, const PitchClassList& notes,
                                 FindEntry&& findEntry, IsTaken&& isTaken)
{
    const int n = names.size();
    for (int j = 0; j < n; ++j)
        if (const auto pick = fittingAt (names, ((current + 1 + j) % n + n) % n, notes, findEntry, isTaken))
            return pick;

    return std::nullopt;
}

/** A fitting sample other than `current`, chosen evenly among all of them. Two passes over the
    list instead of a list of candidates: nothing to allocate. */
template <typename FindEntry, typename IsTaken>
std::optional<Pick> randomOtherFitting (const juce::StringArray& names, int current, const PitchClassList& notes,
                                        FindEntry&& findEntry, IsTaken&& isTaken, juce::Random& random)
{
    auto candidate = [&] (int k) {
        return k != current ? fittingAt (names, k, notes, findEntry, isTaken) : std::nullopt;
    };

    int count = 0;
    for (int k = 0; k < names.size(); ++k)
        if (candidate (k))
            ++count;

    if (count == 0)
        return std::nullopt;

    int remaining = random.nextInt (count);
    for (int k = 0; k < names.size(); ++k)
        if (const auto pick = candidate (k))
            if (remaining-- == 0)
                return pick;

    return std::nullopt;
}
} // namespace PadSampleChoice
