#include "engine/voice/SampleVoice.h"

#include "engine/realtime/CacheLines.h"
#include "engine/voice/ExactStereoFrames.h"
#include "engine/voice/ExitEffectKernel.h"
#include "engine/voice/ExitFrames.h"
#include "engine/voice/FrameRule.h"
#include "engine/voice/GlideCurves.h"
#include "engine/voice/GlideRatioKernel.h"
#include "engine/voice/GlideStepCache.h"
#include "engine/voice/ReadAhead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

std::atomic<uint64_t> startOrderCounter { 0 };

namespace
{
using namespace frameRule;

constexpr float twoPiF = juce::MathConstants<float>::twoPi;

/** Source samples per output sample at the sample's own pitch; 1 where either rate is unknown. */
double rateCorrectionOf (const SampleEntry& sample, double outputRate) noexcept
{
    return sample.sourceRate > 0.0 && outputRate > 0.0 ? sample.sourceRate / outputRate : 1.0;
}

int rampSamples (float seconds, double rate) noexcept
{
    return (int) std::floor ((double) seconds * rate);
}



} // namespace

/** Per-block invariants shared by the render paths. */
struct SampleVoice::BlockContext
{
    const float* source0 = nullptr;
    const float* source1 = nullptr; ///< channel 1 of the sample, or channel 0 again for a mono sample
    float* out0 = nullptr;          ///< null when the output has no channel
    float* out1 = nullptr;          ///< null when only one channel is written
    int length = 0;
    float rateCorrection = 1.0f;
    float exitStep = 0.0f;
    GlideStepCache* glideSteps = nullptr; ///< shared by the voices of a pool, or null
    ReadAhead* ahead = nullptr; ///< the next voice's reads, fetched while this one renders; never null
};

/** The progress values and steps of one run of a glide: the voice's own, or shared in a cache. */
struct SampleVoice::GlideRun
{
    const double* progress;
    int count;
    StepRun steps;
    GlideStepCache::Run* shared; ///< null for the voice's own
};

namespace
{
/** Calls `render` with the number of output channels written (0, 1 or 2) as a compile-time
    constant, so that each render path is built once for each. */
template <typename Context, typename Render>
int forOutputChannels (const Context& context, Render&& render)
{
    if (context.out1 != nullptr)
        return render (std::integral_constant<int, 2>());
    if (context.out0 != nullptr)
        return render (std::integral_constant<int, 1>());
    return render (std::integral_constant<int, 0>());
}
} // namespace

SampleVoice::SampleVoice()
{
    publishDisplay();
}

//==============================================================================
void SampleVoice::start (const SampleEntry* sampleToPlay, int semitonesToPlay, bool shouldLoop, int ownerIndex)
{
    if (sampleToPlay == nullptr || !sampleToPlay->hasAudio())
        return;

    sample = sampleToPlay;
    sampleNameHash = sampleToPlay->name.hashCode64();
    looping = shouldLoop;
    owner = ownerIndex;
    readPosition = 0.0;
    semitones = semitonesToPlay;

    startOrder = startOrderCounter.fetch_add (1);
    framesReadPerFrame = (float) (std::exp2 (semitonesToPlay / 12.0) * rateCorrectionOf (*sampleToPlay, sampleRate));

    glideProgress = 1.0;
    glideStartPitch = glideTargetPitch = (double) semitonesToPlay;

    gain.setCurrentAndTargetValue (0.0f);
    gain.reset (rampSamples (fadeInTime, sampleRate));
    gain.setTargetValue (volume);

    state = VoiceState::FadingIn;
    exitEffects = {};
    exitProgress = 0.0f;
    stutterSegment = 0;
    lowpassMemory[0] = lowpassMemory[1] = 0.0f;
    filterCoefficient = 1.0f;
    cutoff = 20000.0f;

    active = true;
    publishDisplay();
}

void SampleVoice::end() noexcept
{
    active = false;
    sample = nullptr;
}

bool SampleVoice::isStepped (int type) noexcept
{
    return type == glideSteppedChromatic || type == glideSteppedScale;
}

float SampleVoice::pitchRatio (double pitch) const noexcept
{
    if (isStepped (glideType))
        pitch = std::round (pitch);

    return (float) std::pow (2.0, pitch / 12.0);
}

//==============================================================================
void SampleVoice::prefetchSampleEntry() const noexcept
{
    if (active && sample != nullptr)
    {
        CacheLines::fetch (&sample->audio);
        CacheLines::fetch (&sample->sourceRate);
    }
}

void SampleVoice::prefetchChannelList() const noexcept
{
    if (active && sample != nullptr)
        CacheLines::fetch (sample->audio.getArrayOfReadPointers());
}

void SampleVoice::queueBlockReads (ReadAhead& ahead, int numFrames) const noexcept
{
    if (!active || sample == nullptr || !sample->hasAudio())
        return;

    // As far as the last block read, and a little further for a voice that glides upwards.
    const double framesRead = (double) framesReadPerFrame * numFrames * (17.0 / 16.0);

    const int length = sample->getLength();
    const double from = readPosition >= 0.0 && readPosition < (double) length ? readPosition : 0.0;
    const auto first = (std::ptrdiff_t) from;
    const auto last = (std::ptrdiff_t) std::min ((double) length - 1.0, from + framesRead + 2.0);
    const float* channel0 = sample->audio.getReadPointer (0);
    const float* channel1 = sample->audio.getNumChannels() > 1 ? sample->audio.getReadPointer (1) : channel0;
    ahead.add (channel0, channel1, first, last);
}

bool SampleVoice::renderNextBlock (juce::AudioBuffer<float>& output)
{
    ReadAhead nothingAhead;
    return renderNextBlock (output, nothingAhead);
}

bool SampleVoice::renderNextBlock (juce::AudioBuffer<float>& output, ReadAhead& ahead, GlideStepCache* sharedGlideSteps)
{
    if (!active || sample == nullptr || !sample->hasAudio())
        return false;

    BlockContext context;
    context.ahead = &ahead;
    context.length = sample->getLength();

    const int numOutputChannels = output.getNumChannels();
    const int numSourceChannels = sample->audio.getNumChannels();
    context.source0 = sample->audio.getReadPointer (0);

    if (numOutputChannels > 0)
        context.out0 = output.getWritePointer (0);

    if (numOutputChannels > 1)
    {
        context.out1 = output.getWritePointer (1);
        context.source1 = numSourceChannels > 1 ? sample->audio.getReadPointer (1) : context.source0;
    }

    context.rateCorrection = (float) rateCorrectionOf (*sample, sampleRate);

    context.exitStep = 1.0f / ((float) sampleRate * exitDuration);
    context.glideSteps = sharedGlideSteps;

    const int numSamples = output.getNumSamples();
    const double positionBefore = readPosition;
    int index = 0;

    while (active && index < numSamples)
    {
        if (state == VoiceState::Exiting)
        {
            if (ExitEffectKernel::handles (context.exitStep, exitProgress, sampleRate))
                index = forOutputChannels (context, [&] (auto channels) {
                    return renderExitingFrames<decltype (channels)::value> (context, index, numSamples);
                });
            else
                index = renderGeneral (context, index, numSamples);
        }
        else if (glideProgress >= 1.0)
        {
            index = forOutputChannels (context, [&] (auto channels) {
                return renderSteadyFrames<decltype (channels)::value> (context, index, numSamples);
            });
        }
        else if (glideProgress < 1.0)
        {
            index = forOutputChannels (context, [&] (auto channels) {
                return renderGlidingFrames<decltype (channels)::value> (context, index, numSamples);
            });
        }
        else
        {
            index = renderGeneral (context, index, numSamples); // a progress that is not a number
        }
    }

    // A loop that wrapped, or a stutter that jumped back, keeps the last figure.
    if (const double moved = readPosition - positionBefore; moved > 0.0 && numSamples > 0)
        framesReadPerFrame = (float) (moved / numSamples);

    publishDisplay();
    return active;
}

// Follows the per-sample rules literally: pitch, glide, gain, state and exit effects are all
// evaluated for every sample. Hands back to the caller once the pitch has become steady.
int SampleVoice::renderGeneral (const BlockContext& context, int index, int numSamples)
{
    const int length = context.length;
    const bool stepped = glideType == glideSteppedChromatic || glideType == glideSteppedScale;

    // The ratio depends only on the (rounded) pitch, which often repeats from sample to sample:
    // during an exit without a glide, and for whole stretches of a stepped curve.
    double lastPitchKey = std::numeric_limits<double>::quiet_NaN();
    float lastPitchRatio = 1.0f;

    // "Stepped (Scale)" depends only on the whole part of the linear pitch.
    int lastWhole = std::numeric_limits<int>::min();
    double lastSteppedScalePitch = 0.0;

    for (; index < numSamples; ++index)
    {
        if (state != VoiceState::Exiting && glideProgress >= 1.0)
            return index;

        double pitch;
        if (glideType == glideSteppedScale && glideProgress < 1.0)
        {
            const int whole = (int) (glideStartPitch + (glideTargetPitch - glideStartPitch) * glideProgress);
            if (whole != lastWhole)
            {
                lastWhole = whole;
                lastSteppedScalePitch = steppedScalePitch (whole);
            }
            pitch = lastSteppedScalePitch;
        }
        else
        {
            pitch = currentGlidePitch();
        }

        const double pitchKey = stepped ? std::round (pitch) : pitch;
        if (!(pitchKey == lastPitchKey))
        {
            lastPitchKey = pitchKey;
            lastPitchRatio = (float) std::pow (2.0, pitchKey / 12.0);
        }

        float ratio = lastPitchRatio;
        ratio *= context.rateCorrection;

        if (glideProgress < 1.0)
            glideProgress = std::min (glideProgress + glideIncrement, 1.0);

        const float g = gain.getNextValue();
        bool filtering = false;

        switch (state)
        {
            case VoiceState::Exiting:
            {
                exitProgress += context.exitStep;
                if (exitProgress >= 1.0f)
                {
                    end();
                    return numSamples;
                }

                const float e = exitProgress;

                if (exitEffects.doppler)
                    ratio *= std::pow (dopplerBase, e);

                if (exitEffects.stutter)
                    stutterAt (e, sampleRate, stutterSegment, segmentStart, segmentLength, readPosition);

                if (exitEffects.filter)
                {
                    cutoff = 20000.0f * std::pow (0.01f, e);
                    filterCoefficient = std::exp (-twoPiF * cutoff / (float) sampleRate);
                    filtering = true;
                }
                break;
            }

            case VoiceState::Releasing:
                if (!gain.isSmoothing())
                {
                    end();
                    return numSamples;
                }
                break;

            case VoiceState::FadingIn:
                if (!gain.isSmoothing())
                    state = VoiceState::Playing;
                break;

            case VoiceState::Playing:
                break;
        }

        if ((int) readPosition >= length - 1 && !looping && state != VoiceState::Exiting)
        {
            end();
            return numSamples;
        }

        const int k = wrappedIndex (readPosition, length);

        const int n = k + 1 < length ? k + 1 : 0;
        const float f = (float) (readPosition - k);

        if (context.out0 != nullptr)
        {
            const float x = interpolate (context.source0, k, n, f);
            context.out0[index] += g * (filtering ? lowpass (x, filterCoefficient, lowpassMemory[0]) : x);
        }

        if (context.out1 != nullptr)
        {
            const float x = interpolate (context.source1, k, n, f);
            context.out1[index] += g * (filtering ? lowpass (x, filterCoefficient, lowpassMemory[1]) : x);
        }

        readPosition += (double) ratio;
    }

    return index;
}

// The pitch is steady and no exit runs: the ratio is the same for every sample, and once the
// gain ramp is over the gain is too. Same arithmetic as renderGeneral, evaluated once.
template <int numChannels>
int SampleVoice::renderSteadyFrames (const BlockContext& context, int index, int numSamples)
{
    const double step = (double) (pitchRatio (glideTargetPitch) * context.rateCorrection);
    const bool loops = looping;
    double position = readPosition;

    auto frame = [&] (int i, float g) noexcept {
        return addFrame<numChannels> (context, loops, position, step, i, g);
    };

    bool ended = false;

    // While the gain ramps, or the end of the ramp still has to change the state.
    if (!(state == VoiceState::Playing && !gain.isSmoothing()))
    {
        // As many steps as the longest run below takes: short host blocks fill few.
        float steps[runLength];
        std::fill (steps, steps + std::min (runLength, numSamples - index), (float) step);
        const StepRun run { steps, nullptr, { (float) step, (float) step } };

        while (index < numSamples && !ended && !(state == VoiceState::Playing && !gain.isSmoothing()))
            index += renderRampFrames<numChannels> (context, position, run, index,
                                                    std::min (runLength, numSamples - index), ended);
    }

    // Playing at a constant gain for the rest of the block.
    if (!ended)
    {
        const float g = gain.getTargetValue();

        if constexpr (numChannels == 2)
        {
            // Four frames at a time where that is exact; frame by frame around the end of the
            // sample (a few frames, then four at a time again after a wrap).
            while (index < numSamples && !ended)
            {
                index = ExactStereoFrames::renderSteady (context.source0, context.source1, context.out0, context.out1,
                                                       context.length, position, step, g, index, numSamples,
                                                       *context.ahead);
                for (const int end = std::min (numSamples, index + 8); index < end; ++index)
                    if (!frame (index, g))
                    {
                        ended = true;
                        break;
                    }
            }
        }

        for (; index < numSamples && !ended; ++index)
            if (!frame (index, g))
                ended = true;
    }

    readPosition = position;
    if (ended)
        end();

    return numSamples;
}

// Writes one frame at the read position and advances it by the step; false when a one-shot has
// reached its last sample, which it does not write.
template <int numChannels>
bool SampleVoice::addFrame (const BlockContext& context, bool loops, double& position, double step, int i, float g) noexcept
{
    const int length = context.length;
    if (!loops && (int) position >= length - 1)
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

// Every curve stays within half a semitone of the span between its start and its target (the
// deepest dip and the furthest overshoot are a quarter and a half; "Stepped (Chromatic)" rounds by
// at most a half), so its steps lie within these bounds, taken a little wider than the roundings
// along the way. "Stepped (Scale)" moves the whole part of the linear pitch (less than one away)
// by up to six semitones to its scale note.
SampleVoice::StepBounds SampleVoice::glideStepBounds (float rateCorrection) const noexcept
{
    const double margin = glideType == glideSteppedScale ? 7.0 : 0.5;
    const double lowest = std::min (glideStartPitch, glideTargetPitch) - margin;
    const double highest = std::max (glideStartPitch, glideTargetPitch) + margin;
    return { (float) (std::exp2 (lowest / 12.0) * rateCorrection * 0.999),
             (float) (std::exp2 (highest / 12.0) * rateCorrection * 1.001) };
}

// Stepped curves change their ratio only when the rounded pitch changes, and "Stepped (Scale)"
// its pitch only when the whole part of the linear pitch does: each is worked out once per change.
void SampleVoice::fillSteppedRatios (const double* progress, float* steps, int count, float rateCorrection) const noexcept
{
    const double a = glideStartPitch;
    const double d = glideTargetPitch - glideStartPitch;

    double lastPitch = std::numeric_limits<double>::quiet_NaN();
    float lastRatio = 1.0f;
    int lastWhole = std::numeric_limits<int>::min();
    double lastScalePitch = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double linear = a + d * progress[i];
        double pitch;
        if (glideType == glideSteppedScale)
        {
            const int whole = (int) linear;
            if (whole != lastWhole)
            {
                lastWhole = whole;
                lastScalePitch = steppedScalePitch (whole);
            }
            pitch = lastScalePitch;
        }
        else
        {
            pitch = std::round (linear);
        }

        if (!(pitch == lastPitch))
        {
            lastPitch = pitch;
            lastRatio = pitchRatio (pitch);
        }
        steps[i] = lastRatio * rateCorrection;
    }
}

// The step of each frame of a glide: the ratio of its pitch on the curve times the rate correction,
// as the per-sample rule computes it.
void SampleVoice::fillGlideSteps (const double* progress, float* steps, int count, float rateCorrection) const noexcept
{
    if (isStepped (glideType))
    {
        fillSteppedRatios (progress, steps, count, rateCorrection);
        return;
    }

    const bool handled = GlideRatioKernel::handles (glideType, glideStartPitch, glideTargetPitch);
    if (handled
        && GlideRatioKernel::computeRatios (glideType, glideStartPitch, glideTargetPitch, rateCorrection, progress, steps, count))
        return;

    for (int i = 0; i < count; ++i)
        if (!handled || std::isnan (steps[i]))
            steps[i] = pitchRatio (glidePitchAt (progress[i])) * rateCorrection;
}

// Writes `count` frames from `index` on with per-frame steps (within their bounds) and per-frame
// gains (or one gain when `gains` is null): four at a time where that is exact (from the prefix sums
// of the steps where the run has them), frame by frame around the end of the sample. Returns how
// many it wrote; fewer than `count` when a one-shot reached its end.
template <int numChannels>
int SampleVoice::addFrames (const BlockContext& context, bool loops, double& position, StepRun run,
                            const float* gains, float gain, int index, int count) noexcept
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

            i += run.offsets != nullptr
                     ? ExactStereoFrames::renderSummedSteps (context.source0, context.source1, out0, out1, context.length,
                                                             position, run.offsets + i, smallest, largest, runGains,
                                                             gain, count - i, *context.ahead)
                     : ExactStereoFrames::renderVaryingSteps (context.source0, context.source1, out0, out1, context.length,
                                                              position, run.steps + i, smallest, largest, runGains,
                                                              gain, count - i, *context.ahead);
        }
        for (const int stop = std::min (count, i + 8); i < stop; ++i)
            if (!addFrame<numChannels> (context, loops, position, (double) run.steps[i], index + i,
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

    while (taken < count && !rampEnded)
    {
        gains[taken++] = ramp.getNextValue();
        rampEnded = !ramp.isSmoothing();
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

// The progress values and steps of the next run of a glide, of at most `wanted` frames. With a cache
// they are shared by every voice of the pool that glides alike in this block (the same curve, start,
// target, progress, increment, rate correction and, for "Stepped (Scale)", scale notes give the same
// bits): the first such voice works them out into the cache, the others read them. Without a cache,
// or when it is full, they are worked out into `progress` and `steps`, within `bounds` (worked out
// once, when first needed).
SampleVoice::GlideRun SampleVoice::nextGlideRun (const BlockContext& context, int wanted, const GlideRun* previous,
                                                 double* progress, float* steps, StepBounds& bounds,
                                                 bool& boundsKnown) const noexcept
{
    static_assert (GlideStepCache::runLength == runLength, "a shared run holds a whole run of frames");

    if (context.glideSteps != nullptr)
    {
        auto shared = [] (GlideStepCache::Run* run) -> GlideRun {
            return { run->progress, run->count, { run->steps, run->summedSteps(), { run->smallest, run->largest } }, run };
        };

        auto* const previousShared = previous != nullptr ? previous->shared : nullptr;
        if (auto* run = GlideStepCache::linkedAfter (previousShared, wanted))
            return shared (run);

        GlideStepCache::Key key;
        key.glideType = glideType;
        key.wanted = wanted;
        key.startPitch = glideStartPitch;
        key.targetPitch = glideTargetPitch;
        key.progress = glideProgress;
        key.increment = glideIncrement;
        key.rateCorrection = context.rateCorrection;
        key.scaleNotes = glideType == glideSteppedScale ? &scaleNotes : nullptr;

        bool isNew = false;
        if (auto* run = context.glideSteps->findAfter (previousShared, key, isNew))
        {
            if (isNew)
            {
                run->count = GlideCurves::fillProgress (glideProgress, glideIncrement, run->progress, wanted);
                fillGlideSteps (run->progress, run->steps, run->count, context.rateCorrection);
                const auto runBounds = glideStepBounds (context.rateCorrection);
                run->finish (runBounds.smallest, runBounds.largest);
            }
            return shared (run);
        }
    }

    if (!boundsKnown)
    {
        bounds = glideStepBounds (context.rateCorrection);
        boundsKnown = true;
    }

    const int count = GlideCurves::fillProgress (glideProgress, glideIncrement, progress, wanted);
    fillGlideSteps (progress, steps, count, context.rateCorrection);
    return { progress, count, { steps, nullptr, bounds }, nullptr };
}

// A glide outside an exit: the ratios of a run of samples come from the kernel at once (or from the
// voices that glide alike), the rest is the per-sample rule. Hands back to the caller once the pitch
// has become steady.
template <int numChannels>
int SampleVoice::renderGlidingFrames (const BlockContext& context, int index, int numSamples)
{
    double localProgress[runLength + 1];
    float localSteps[runLength];
    StepBounds localBounds {};
    bool localBoundsKnown = false;
    const bool loops = looping;

    GlideRun run {};

    while (index < numSamples && glideProgress < 1.0)
    {
        run = nextGlideRun (context, std::min (runLength, numSamples - index), &run, localProgress, localSteps,
                            localBounds, localBoundsKnown);
        const int count = run.count;

        double position = readPosition;
        bool ended = false;
        int i = 0;

        // While the gain ramps, or the end of the ramp still has to change the state.
        while (i < count && !ended && !(state == VoiceState::Playing && !gain.isSmoothing()))
            i += renderRampFrames<numChannels> (context, position, run.steps.from (i), index + i, count - i, ended);

        // Playing at a constant gain for the rest of the run.
        if (!ended && i < count)
        {
            const int written = addFrames<numChannels> (context, loops, position, run.steps.from (i), nullptr,
                                                        gain.getTargetValue(), index + i, count - i);
            ended = written < count - i;
            i += ended ? written + 1 : written;
        }

        readPosition = position;

        if (ended)
        {
            // The sample that ended the voice had taken its glide step already.
            glideProgress = run.progress[i];
            end();
            return numSamples;
        }

        glideProgress = run.progress[count];
        index += count;
    }

    return index;
}

// An exit whose progress grows: the exit progress, the ratios, the gains and the effects' factors
// of a run of frames are worked out first (the transcendental ones by ExitEffectKernel), then the
// frames are rendered as the per-sample rule renders them, by a loop built for the effects that
// are on (ExitFrames), with the stutter, the filter memories and the read position kept in locals.
template <int numChannels>
int SampleVoice::renderExitingFrames (const BlockContext& context, int index, int numSamples)
{
    double progress[exitRunLength + 1];
    float exits[exitRunLength], ratios[exitRunLength], gains[exitRunLength];
    float dopplerFactors[exitRunLength], cutoffs[exitRunLength], coefficients[exitRunLength];
    int undecided[exitRunLength];

    const float steadyStep = pitchRatio (glideTargetPitch) * context.rateCorrection;
    const bool doppler = exitEffects.doppler, stutter = exitEffects.stutter, filter = exitEffects.filter;
    const float rate = (float) sampleRate;
    const float exitStep = context.exitStep;

    ExitFrames::Carried carried { readPosition, lowpassMemory[0], lowpassMemory[1], stutterSegment, segmentStart,
                                  segmentLength, *context.ahead };
    bool completed = false;

    while (index < numSamples && !completed)
    {
        // The exit progress of each frame, up to the frame that completes the exit. Every add
        // rounds by at most 2^-25 below 1, so while the sum with 2^-24 more per frame stays below
        // 1, no frame of the run can complete it and the test is left out.
        // The gains come from the ramp alongside (a local copy stays in registers).
        const int wanted = std::min (exitRunLength, numSamples - index);
        int frames = 0;
        float e = exitProgress;
        auto ramp = gain;
        if ((double) e + wanted * ((double) exitStep + 0x1p-24) < 1.0)
        {
            for (; frames < wanted; ++frames)
            {
                e += exitStep;
                exits[frames] = e;
                gains[frames] = ramp.getNextValue();
            }
        }
        else
        {
            while (frames < wanted && !completed)
            {
                e += exitStep;
                exits[frames] = e;
                gains[frames++] = ramp.getNextValue();
                completed = e >= 1.0f;
            }
        }
        exitProgress = e;
        gain = ramp;

        // The steps: along the glide while it runs, then steady.
        int gliding = 0;
        if (glideProgress < 1.0)
        {
            gliding = GlideCurves::fillProgress (glideProgress, glideIncrement, progress, frames);
            fillGlideSteps (progress, ratios, gliding, context.rateCorrection);
            glideProgress = progress[gliding];
        }
        std::fill (ratios + gliding, ratios + frames, steadyStep);

        if (doppler)
        {
            if (dopplerBase == 0.25f)
            {
                if (!ExitEffectKernel::computeDopplerFactors (exits, dopplerFactors, frames))
                    for (int n = 0, found = ExitEffectKernel::findUndecided (dopplerFactors, frames, undecided);
                         n < found; ++n)
                        dopplerFactors[undecided[n]] = std::pow (dopplerBase, exits[undecided[n]]);
            }
            else
            {
                for (int i = 0; i < frames; ++i)
                    dopplerFactors[i] = std::pow (dopplerBase, exits[i]);
            }

            for (int i = 0; i < frames; ++i)
                ratios[i] *= dopplerFactors[i]; // the rule's ratio * factor, a frame at a time
        }

        // A NaN cutoff brings a NaN coefficient, so the coefficients show every undecided frame.
        if (filter && !ExitEffectKernel::computeFilterSweep (exits, rate, cutoffs, coefficients, frames))
        {
            for (int n = 0, found = ExitEffectKernel::findUndecided (coefficients, frames, undecided); n < found; ++n)
            {
                const int i = undecided[n];
                if (std::isnan (cutoffs[i]))
                    cutoffs[i] = 20000.0f * std::pow (0.01f, exits[i]);
                coefficients[i] = std::exp (-twoPiF * cutoffs[i] / rate);
            }
        }

        // The frame that completes the exit ends the voice before it writes anything.
        const int written = completed ? frames - 1 : frames;

        const ExitFrames run { context.source0, context.source1,
                               numChannels > 0 ? context.out0 + index : nullptr,
                               numChannels > 1 ? context.out1 + index : nullptr,
                               context.length, exits, ratios, gains, coefficients, sampleRate };

        if (stutter && filter)
            run.render<numChannels, true, true> (carried, written);
        else if (stutter)
            run.render<numChannels, true, false> (carried, written);
        else if (filter)
            run.render<numChannels, false, true> (carried, written);
        else
            run.render<numChannels, false, false> (carried, written);

        if (filter && written > 0)
        {
            cutoff = cutoffs[written - 1];
            filterCoefficient = coefficients[written - 1];
        }

        index += frames;
    }

    readPosition = carried.position;
    lowpassMemory[0] = carried.memory0;
    lowpassMemory[1] = carried.memory1;
    stutterSegment = carried.segment;
    segmentStart = carried.segmentFrom;
    segmentLength = carried.segmentSpan;
    *context.ahead = carried.fetching;

    if (completed)
    {
        end();
        return numSamples;
    }

    return index;
}

//==============================================================================
double SampleVoice::currentGlidePitch() const
{
    return glidePitchAt (glideProgress);
}

double SampleVoice::glidePitchAt (double x) const noexcept
{
    return GlideCurves::pitchAt (glideType, glideStartPitch, glideTargetPitch, x, scaleNotes);
}

double SampleVoice::steppedScalePitch (int whole) const noexcept
{
    return GlideCurves::steppedScalePitch (whole, scaleNotes);
}

int SampleVoice::nearestScalePitchClass (int pitchClass) const
{
    return GlideCurves::nearestScalePitchClass (pitchClass, scaleNotes);
}

//==============================================================================
void SampleVoice::glideTo (int newSemitones)
{
    semitones = newSemitones;

    if (glideTime > 0.0f)
        glideStartPitch = glideProgress >= 1.0 ? glideTargetPitch : currentGlidePitch();

    glideProgress = 0.0;
    glideTargetPitch = (double) newSemitones;

    if (glideTime > 0.0f && sampleRate > 0.0)
        glideIncrement = 1.0 / ((double) glideTime * sampleRate);
    else
        glideProgress = 1.0;
}

void SampleVoice::release()
{
    if (!active)
        return;

    gain.setTargetValue (0.0f);
    state = VoiceState::Releasing;
}

void SampleVoice::startExit (const ExitEffects& effects, float durationSeconds)
{
    if (!active)
        return;

    if (!effects.anyOn())
    {
        release();
        return;
    }

    exitEffects = effects;
    exitDuration = durationSeconds;
    exitProgress = 0.0f;
    state = VoiceState::Exiting;

    if (effects.stutter)
    {
        segmentStart = readPosition;
        stutterSegment = 0;
        segmentLength = stutterSegmentSeconds[0] * sampleRate;
    }

    if (effects.filter)
    {
        cutoff = 20000.0f;
        filterCoefficient = 1.0f;
    }

    if (effects.doppler)
        dopplerBase = 0.25f;

    // Jump to where the ramp was heading, then fall linearly to silence over the exit.
    gain.reset (rampSamples (durationSeconds, sampleRate));
    gain.setTargetValue (0.0f);
}

void SampleVoice::reset()
{
    active = false;
    state = VoiceState::Playing;
    sample = nullptr;
    publishDisplay();
}

//==============================================================================
void SampleVoice::setSampleRate (double newRate)
{
    sampleRate = newRate;
    gain.setCurrentAndTargetValue (1.0f);
    gain.reset (rampSamples (fadeInTime, newRate));
    lowpassMemory[0] = lowpassMemory[1] = 0.0f;
}

void SampleVoice::setVolume (float newVolume)
{
    volume = newVolume;

    if (state == VoiceState::Playing || state == VoiceState::FadingIn)
        gain.setTargetValue (newVolume);
}

void SampleVoice::setGlideTime (float seconds)
{
    glideTime = seconds;

    if (seconds > 0.0f && sampleRate > 0.0)
        glideIncrement = 1.0 / ((double) seconds * sampleRate);
}

void SampleVoice::setGlideType (int newType)
{
    glideType = newType;
}

void SampleVoice::setFadeInTime (float seconds)
{
    fadeInTime = seconds;
}

void SampleVoice::setScaleNotes (const PitchClassList& notes)
{
    scaleNotes.assign (notes);
}

//==============================================================================
float SampleVoice::getPlayPosition() const
{
    if (sample == nullptr || !sample->hasAudio())
        return 0.0f;

    const auto length = (double) sample->getLength();
    return (float) (std::fmod (readPosition, length) / length);
}

juce::String SampleVoice::getSampleName() const
{
    return sample != nullptr ? sample->name : juce::String();
}

bool SampleVoice::playsSampleNamed (const juce::String& name, juce::int64 nameHash) const noexcept
{
    return sample != nullptr && nameHash == sampleNameHash && sample->name == name;
}

//==============================================================================
void SampleVoice::publishDisplay() noexcept
{
    display.active.store (active, std::memory_order_relaxed);
    display.owner.store (owner, std::memory_order_relaxed);
    display.semitones.store (semitones, std::memory_order_relaxed);
    display.state.store ((int32_t) state, std::memory_order_relaxed);
    display.exitProgress.store (exitProgress, std::memory_order_relaxed);
    display.playPosition.store (getPlayPosition(), std::memory_order_relaxed);
    display.sample.store (sample, std::memory_order_relaxed);
}

VoiceDisplay SampleVoice::getDisplay() const noexcept
{
    VoiceDisplay copy;
    copy.active = display.active.load (std::memory_order_relaxed);
    copy.owner = display.owner.load (std::memory_order_relaxed);
    copy.semitones = display.semitones.load (std::memory_order_relaxed);
    copy.state = (VoiceState) display.state.load (std::memory_order_relaxed);
    copy.exitProgress = display.exitProgress.load (std::memory_order_relaxed);
    copy.playPosition = display.playPosition.load (std::memory_order_relaxed);
    copy.sample = display.sample.load (std::memory_order_relaxed);
    return copy;
}
