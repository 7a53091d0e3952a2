/*
 * A block-scoped cache of glide runs, keyed by the exact bits of a glide's parameters. An
 * open-addressing table of slots points into a fixed array of runs. clear() empties both at once
 * by bumping the generation, so any slot from another generation counts as empty. find() returns
 * the matching run or claims a fresh one and reports isNew so the caller fills it; it returns null
 * once the runs are used up. findAndLink() chains each run to the one that follows, and
 * Run::finish() records the step bounds and prefix sums.
 */
#include "engine/voice/GlideStepCache.h"

#include <algorithm>
#include <cstring>

namespace
{
uint64_t bitsOf (double value) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

uint32_t bitsOf (float value) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

uint64_t mix (uint64_t hash, uint64_t value) noexcept
{
    // Multiplying by an odd constant and then folding the high bits down spreads each input bit
    // across the hash.
    hash = (hash ^ value) * 0x9e3779b97f4a7c15ull;
    return hash ^ (hash >> 29);
}

int nextPowerOfTwo (int value) noexcept
{
    int power = 1;
    while (power < value)
        power *= 2;
    return power;
}
} // namespace

//==============================================================================
void GlideStepCache::Run::finish (float smallestStep, float largestStep) noexcept
{
    smallest = smallestStep;
    largest = largestStep;

    bool within = true;
    for (int i = 0; i < count; ++i)
        within = within && steps[i] >= smallestStep && steps[i] <= largestStep; // false for NaN
    stepsWithinBounds = within;

    // Grouped as ExactStereoFrames groups its own sums, so that only one add per four steps waits
    // on the four before. Where the sums are used they round nowhere, so the grouping is free.
    double sum = 0.0;
    // stepSums[j] is the sum of the first j steps; steps 1, 2, 3, 4 give 0, 1, 3, 6, 10.
    stepSums[0] = 0.0;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const double s0 = steps[i], s1 = steps[i + 1], s2 = steps[i + 2], s3 = steps[i + 3];
        const double s01 = s0 + s1;
        stepSums[i + 1] = sum + s0;
        stepSums[i + 2] = sum + s01;
        stepSums[i + 3] = sum + (s01 + s2);
        sum += s01 + (s2 + s3);
        stepSums[i + 4] = sum;
    }
    // The tail of fewer than four steps is summed one step at a time.
    for (; i < count; ++i)
    {
        sum += (double) steps[i];
        stepSums[i + 1] = sum;
    }
}

//==============================================================================
GlideStepCache::GlideStepCache (int capacity)
    : slots ((size_t) nextPowerOfTwo (2 * std::max (capacity, 1))),
      runs ((size_t) std::max (capacity, 1))
{
    // Because the slot count is a power of two, this mask reduces a hash to a slot index.
    slotMask = (uint64_t) slots.size() - 1;
}

void GlideStepCache::clear() noexcept
{
    runsUsed = 0;

    if (++generation == 0) // after 2^32 blocks: no slot may look filled by an old generation
    {
        for (auto& slot : slots)
            slot.generation = 0;
        generation = 1;
    }
}

GlideStepCache::Run* GlideStepCache::find (const Key& key, bool& isNew) noexcept
{
    isNew = false;

    // Comparing bit patterns means 0.0 and -0.0 are different keys, while a NaN matches its own
    // bits.
    Slot stored; // the slot this key fills, or is compared with
    stored.startPitch = bitsOf (key.startPitch);
    stored.targetPitch = bitsOf (key.targetPitch);
    stored.progress = bitsOf (key.progress);
    stored.increment = bitsOf (key.increment);
    stored.rateCorrection = bitsOf (key.rateCorrection);
    stored.glideType = key.glideType;
    stored.wanted = key.wanted;
    stored.withScaleNotes = key.scaleNotes != nullptr;

    uint64_t hash = mix (0, stored.progress);
    hash = mix (hash, stored.startPitch);
    hash = mix (hash, stored.targetPitch);
    hash = mix (hash, stored.increment);
    // The scale notes are not hashed; only their presence is stored, and their contents are
    // compared on a hit.
    hash = mix (hash, ((uint64_t) stored.rateCorrection << 32) ^ (uint64_t) (uint32_t) stored.glideType
                          ^ ((uint64_t) (uint32_t) stored.wanted << 8));

    // Linear probing; at most half the slots ever fill, so an empty slot comes soon.
    for (uint64_t probe = 0; probe <= slotMask; ++probe)
    {
        auto& slot = slots[(size_t) ((hash + probe) & slotMask)];

        // A slot from an older generation ends the probe: the key is absent, so the slot is
        // claimed here.
        if (slot.generation != generation)
        {
            // When every run is in use, the slot stays unclaimed and the caller gets null.
            if (runsUsed == (int) runs.size())
                return nullptr;

            stored.generation = generation;
            stored.run = runsUsed++;
            slot = stored;

            auto& run = runs[(size_t) stored.run];
            if (key.scaleNotes != nullptr)
                run.scaleNotes = *key.scaleNotes;
            run.next = nullptr;
            isNew = true;
            return &run;
        }

        if (slot.startPitch == stored.startPitch && slot.targetPitch == stored.targetPitch
            && slot.progress == stored.progress && slot.increment == stored.increment
            && slot.rateCorrection == stored.rateCorrection && slot.glideType == stored.glideType
            && slot.wanted == stored.wanted && slot.withScaleNotes == stored.withScaleNotes)
        {
            auto& run = runs[(size_t) slot.run];
            // Equal parameters with different scale notes keep probing for another slot.
            if (key.scaleNotes == nullptr || run.scaleNotes == *key.scaleNotes)
                return &run;
        }
    }

    return nullptr;
}

GlideStepCache::Run* GlideStepCache::findAndLink (Run* previous, const Key& key, bool& isNew) noexcept
{
    // The link left on previous for this wanted count is tried first; only without it is the table
    // searched.
    if (auto* linked = followLink (previous, key.wanted))
    {
        isNew = false;
        return linked;
    }

    auto* run = find (key, isNew);
    if (previous != nullptr && run != nullptr)
    {
        // Linking previous to this run lets the next lookup from previous skip hashing; a null
        // result leaves the old link in place.
        previous->next = run;
        previous->nextWanted = key.wanted;
    }
    return run;
}
