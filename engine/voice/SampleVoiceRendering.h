#pragma once

// What the voice's render paths share: the block's context, the run of a glide, and the writing of
// runs of frames at given steps and gains (the steady and the gliding paths). Only for
// SampleVoice's own files.

#include "engine/voice/ExactStereoFrames.h"
#include "engine/voice/GlideStepCache.h"
#include "engine/voice/PerSampleRule.h"
#include "engine/voice/ReadAhead.h"
#include "engine/voice/SampleVoice.h"

#include <algorithm>
#include <type_traits>

namespace sampleVoiceRendering
{
constexpr float twoPiF = juce::MathConstants<float>::twoPi;
} // namespace sampleVoiceRendering

/** Per-block invariants shared by the render paths. */
struct SampleVoice::BlockContext
{
    const float* source0 = nullptr;
    const float* source1 = nullptr; ///< channel 1 of the sample, or channel 0 again for a mono sample
    float* out0 = nullptr;          ///< null when the output has no channel
    float* out1 = nullptr;          ///< null when only one channel is written
    int length = 0;
    float rateCorrection = 1.0f;
    float exitIncrement = 0.0f;           ///< exit progress per frame
    GlideStepCache* glideSteps = nullptr; ///< shared by the voices of a pool, or null
    ReadAhead* ahead = nullptr;           ///< the next voice's reads, fetched while this one renders; never null
};

/** The progress values and steps of one run of a glide: the voice's own, or shared in a cache. */
struct SampleVoice::GlideRun
{
    const double* progress;
    int count;
    StepRun steps;
    GlideStepCache::Run* shared; ///< null for the voice's own
};

/** Calls `render` with the number of output channels written (0, 1 or 2) as a compile-time
    constant, so that each render path is built once for each. */
template <typename Render>
int SampleVoice::forOutputChannels (const BlockContext& context, Render&& render)
{
    if (context.out1 != nullptr)
        return render (std::integral_constant<int, 2>());
    if (context.out0 != nullptr)
        return render (std::integral_constant<int, 1>());
    return render (std::integral_constant<int, 0>());
}

// Writes one frame at the read position and advances it by the step; false when a one-shot has
// reached its last sample, which it does not write.
template <int numChannels>
bool SampleVoice::addFrame (const BlockContext& context, bool loops, double& position, double step, int i,
                            float g) noexcept
{
    using namespace perSampleRule;

    const int length = context.length;
    if (! loops && (int) position >= length - 1)
        return false;

    const int k = wrappedIndex (position, length);

    if constexpr (numChannels > 0)
    {
        const int n = k + 1 < length ? k + 1 : 0;
        const float f = (float) (position - k);
        context.out0[i] += g * interpolate (context.source0, k, n, f);
        if constexpr (numChannels > 1)
            context.out1[i] += g * interpolate (context.source1, k, n, f);
    }

    position += step;
    return true;
}

// Writes `count` frames from `index` on with per-frame steps (within their bounds) and per-frame
// gains (or one gain when `gains` is null): several at a time where that is exact (from the step
// sums where the run has them), frame by frame around the end of the sample. Returns how many it
// wrote; fewer than `count` when a one-shot reached its end.
template <int numChannels>
int SampleVoice::addFrames (const BlockContext& context, bool loops, double& position, StepRun run, const float* gains,
                            float gain, int index, int count) noexcept
{
    int i = 0;
    while (i < count)
    {
        if constexpr (numChannels == 2)
        {
            float* const out0 = context.out0 + index + i;
            float* const out1 = context.out1 + index + i;
            const float* const runGains = gains != nullptr ? gains + i : nullptr;
            const auto [smallest, largest] = run.bounds;

            i += run.stepSums != nullptr
                     ? ExactStereoFrames::renderStepSums (context.source0, context.source1, out0, out1, context.length,
                                                          position, run.stepSums + i, smallest, largest, runGains, gain,
                                                          count - i, *context.ahead)
                     : ExactStereoFrames::renderVaryingSteps (context.source0, context.source1, out0, out1,
                                                              context.length, position, run.steps + i, smallest,
                                                              largest, runGains, gain, count - i, *context.ahead);
        }
        for (const int stop = std::min (count, i + 8); i < stop; ++i)
            if (! addFrame<numChannels> (context, loops, position, (double) run.steps[i], index + i,
                                         gains != nullptr ? gains[i] : gain))
                return i;
    }
    return count;
}

// Up to `count` frames (at most runLength) while the gain ramps: the gains are taken from the
// ramp first, then the frames written. The ramp's end changes the state as the per-sample rule
// does: a fade-in becomes Playing (that frame is still written), a release ends the voice before
// its last frame. Returns how many frames it used; `ended` tells whether the voice ended.
template <int numChannels>
int SampleVoice::renderRampFrames (const BlockContext& context, double& position, StepRun steps, int index, int count,
                                   bool& ended) noexcept
{
    float gains[runLength];
    auto ramp = gain; // a local copy stays in registers
    int taken = 0;
    bool rampEnded = false;

    while (taken < count && ! rampEnded)
    {
        gains[taken++] = ramp.getNextValue();
        rampEnded = ! ramp.isSmoothing();
    }

    const bool releaseEnds = rampEnded && state == VoiceState::Releasing;
    const int toWrite = releaseEnds ? taken - 1 : taken;
    const int written = addFrames<numChannels> (context, looping, position, steps, gains, 0.0f, index, toWrite);

    if (written < toWrite)
    {
        // A one-shot ran out at frame `written`, which had already taken its gain (and, on the
        // ramp's last frame, its change of state).
        for (int i = 0; i <= written; ++i)
            gain.getNextValue();
        if (rampEnded && written == taken - 1 && state == VoiceState::FadingIn)
            state = VoiceState::Playing;
        ended = true;
        return written + 1;
    }

    gain = ramp;
    if (rampEnded && state == VoiceState::FadingIn)
        state = VoiceState::Playing;
    ended = releaseEnds;
    return taken;
}
