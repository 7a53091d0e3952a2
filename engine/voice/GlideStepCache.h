#pragma once

#include "engine/tuning/PitchClassList.h"

#include <cstdint>
#include <vector>

/**
    The runs of glide steps that the voices of one pool share within a block.

    A scale or transposition change starts the glides of a whole pool in the same block, with the
    pool's (or an emitter's) glide time and curve, so many voices glide from the same start to the
    same target at the same progress: their steps are the same bits, frame for frame. Each such run
    of steps is worked out by the first voice that needs it and read by the others: its progress
    values, its steps, and the step sums, which give the read positions with one add per frame
    where the sums are exact (ExactStereoFrames::renderStepSums).

    A fixed table, allocated by the constructor: find() never allocates, and clear() forgets every
    run by moving on to the next generation. When the table is full, find() answers null and the
    voice works its steps out alone, as without a cache.

    Threading: the audio thread alone (VoicePool::renderAll); no lock.
*/
class GlideStepCache
{
public:
    static constexpr int runLength = 512;
    static constexpr int defaultCapacity = 128;

    /** Everything the progress values and the steps of a run depend on. Doubles and floats are
        compared by their bits, so that -0, 0 and NaNs never stand for each other. */
    struct Key
    {
        int32_t glideType = 0;
        int32_t wanted = 0; ///< frames asked for (at most runLength)
        double startPitch = 0.0;
        double targetPitch = 0.0;
        double progress = 0.0; ///< at the run's first frame
        double increment = 0.0;
        float rateCorrection = 1.0f;
        const PitchClassList* scaleNotes = nullptr; ///< compared by value; null where the curve ignores them
    };

    /** One run. The first voice fills count, progress and steps, then calls finish(). */
    struct Run
    {
        int count = 0;
        float smallest = 0.0f; ///< bounds of the steps (see ExactStereoFrames)
        float largest = 0.0f;
        bool stepsWithinBounds = false;
        double stepSums[runLength + 1] {}; ///< stepSums[n] = steps[0] + ... + steps[n - 1]
        float steps[runLength] {};
        double progress[runLength + 1] {}; ///< as GlideCurves::fillProgress leaves them
        PitchClassList scaleNotes;
        Run* next = nullptr; ///< the run that follows this one for the voices that share it
        int nextWanted = 0;  ///< the frames that `next` was asked for

        /** Takes the bounds of the steps and sums the steps. The sums are exact wherever
            ExactStereoFrames::renderStepSums uses them; they are offered only when every step
            lies within the bounds, as that proof needs. */
        void finish (float smallestStep, float largestStep) noexcept;

        /** The step sums, or null when a step lies outside the bounds. */
        const double* stepSumsWithinBounds() const noexcept { return stepsWithinBounds ? stepSums : nullptr; }
    };

    /** A table for up to `capacity` runs per generation. */
    explicit GlideStepCache (int capacity = defaultCapacity);

    /** Forgets every run: the next block starts afresh. */
    void clear() noexcept;

    /** The run stored under the key (isNew false), or a new one for the caller to fill (isNew
        true), or null when the table has no room for it. */
    Run* find (const Key& key, bool& isNew) noexcept;

    /** The run that follows `previous` for a voice that used it (the same key, with the progress
        after `previous`): the link that the first such voice left (followLink), or else find(),
        after which `previous` links to what it found. */
    Run* findAndLink (Run* previous, const Key& key, bool& isNew) noexcept;

    /** The link alone: the run that follows `previous` for `wanted` frames, or null when no voice
        has looked it up yet. No search. */
    static Run* followLink (const Run* previous, int wanted) noexcept
    {
        return previous != nullptr && previous->nextWanted == wanted ? previous->next : nullptr;
    }

private:
    struct Slot
    {
        uint64_t startPitch = 0, targetPitch = 0, progress = 0, increment = 0;
        uint32_t rateCorrection = 0;
        int32_t glideType = 0;
        int32_t wanted = 0;
        uint32_t generation = 0; ///< the slot is empty unless this is the table's generation
        int32_t run = 0;
        bool withScaleNotes = false;
    };

    std::vector<Slot> slots;
    std::vector<Run> runs;
    uint64_t slotMask = 0;
    uint32_t generation = 1;
    int runsUsed = 0;
};
