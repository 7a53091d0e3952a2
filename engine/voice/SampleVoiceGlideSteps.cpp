#include "engine/voice/SampleVoiceRendering.h"

#include "engine/voice/GlideCurves.h"
#include "engine/voice/GlideRatioKernel.h"

#include <cmath>
#include <limits>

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
void SampleVoice::fillSteppedCurveSteps (const double* progress, float* steps, int count,
                                         float rateCorrection) const noexcept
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

        if (! (pitch == lastPitch))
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
        fillSteppedCurveSteps (progress, steps, count, rateCorrection);
        return;
    }

    const bool handled = GlideRatioKernel::handles (glideType, glideStartPitch, glideTargetPitch);
    if (handled
        && GlideRatioKernel::computeRatios (glideType, glideStartPitch, glideTargetPitch, rateCorrection, progress,
                                            steps, count))
        return;

    for (int i = 0; i < count; ++i)
        if (! handled || std::isnan (steps[i]))
            steps[i] = pitchRatio (glidePitchAt (progress[i])) * rateCorrection;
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
            return { run->progress,
                     run->count,
                     { run->steps, run->stepSumsWithinBounds(), { run->smallest, run->largest } },
                     run };
        };

        auto* const previousShared = previous != nullptr ? previous->shared : nullptr;
        if (auto* run = GlideStepCache::followLink (previousShared, wanted))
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
        if (auto* run = context.glideSteps->findAndLink (previousShared, key, isNew))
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

    if (! boundsKnown)
    {
        bounds = glideStepBounds (context.rateCorrection);
        boundsKnown = true;
    }

    const int count = GlideCurves::fillProgress (glideProgress, glideIncrement, progress, wanted);
    fillGlideSteps (progress, steps, count, context.rateCorrection);
    return { progress, count, { steps, nullptr, bounds }, nullptr };
}
