#include "engine/voice/SampleVoiceRendering.h"

#include "engine/voice/ExitEffectKernel.h"
#include "engine/voice/ExitFrames.h"
#include "engine/voice/GlideCurves.h"

#include <cmath>

using sampleVoiceRendering::twoPiF;

// An exit whose progress grows: the exit progress, the steps, the gains and the effects' factors
// of a run of frames are worked out first (the transcendental ones by ExitEffectKernel), then the
// frames are rendered as the per-sample rule renders them, by a loop built for the effects that
// are on (ExitFrames), with the stutter, the filter memories and the read position kept in locals.
template <int numChannels>
int SampleVoice::renderExitingFrames (const BlockContext& context, int index, int numFrames)
{
    double progress[exitRunLength + 1];
    float exits[exitRunLength], steps[exitRunLength], gains[exitRunLength];
    float dopplerFactors[exitRunLength], cutoffs[exitRunLength], coefficients[exitRunLength];
    int undecided[exitRunLength];

    const float steadyStep = pitchRatio (glideTargetPitch) * context.rateCorrection;
    const bool doppler = exitEffects.doppler, stutter = exitEffects.stutter, filter = exitEffects.filter;
    const float rate = (float) sampleRate;
    const float exitIncrement = context.exitIncrement;

    ExitFrames::Carried carried { readPosition, lowpassMemory[0], lowpassMemory[1], stutterSegment,
                                  segmentStart, segmentLength,    *context.ahead };
    bool completed = false;

    while (index < numFrames && ! completed)
    {
        // The exit progress of each frame, up to the frame that completes the exit. Every add
        // rounds by at most 2^-25 below 1, so while the sum with 2^-24 more per frame stays below
        // 1, no frame of the run can complete it and the test is left out.
        // The gains come from the ramp alongside (a local copy stays in registers).
        const int wanted = std::min (exitRunLength, numFrames - index);
        int frames = 0;
        float e = exitProgress;
        auto ramp = gain;
        if ((double) e + wanted * ((double) exitIncrement + 0x1p-24) < 1.0)
        {
            for (; frames < wanted; ++frames)
            {
                e += exitIncrement;
                exits[frames] = e;
                gains[frames] = ramp.getNextValue();
            }
        }
        else
        {
            while (frames < wanted && ! completed)
            {
                e += exitIncrement;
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
            fillGlideSteps (progress, steps, gliding, context.rateCorrection);
            glideProgress = progress[gliding];
        }
        std::fill (steps + gliding, steps + frames, steadyStep);

        if (doppler)
        {
            if (dopplerBase == 0.25f)
            {
                if (! ExitEffectKernel::computeDopplerFactors (exits, dopplerFactors, frames))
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
                steps[i] *= dopplerFactors[i]; // the rule's step * factor, a frame at a time
        }

        // A NaN cutoff brings a NaN coefficient, so the coefficients show every undecided frame.
        if (filter && ! ExitEffectKernel::computeFilterSweep (exits, rate, cutoffs, coefficients, frames))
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

        const ExitFrames run { context.source0,
                               context.source1,
                               numChannels > 0 ? context.out0 + index : nullptr,
                               numChannels > 1 ? context.out1 + index : nullptr,
                               context.length,
                               exits,
                               steps,
                               gains,
                               coefficients,
                               sampleRate };

        using Stutter = ExitFrames::Stutter;
        using Filter = ExitFrames::Filter;
        if (stutter && filter)
            run.render<numChannels, Stutter::on, Filter::on> (carried, written);
        else if (stutter)
            run.render<numChannels, Stutter::on, Filter::off> (carried, written);
        else if (filter)
            run.render<numChannels, Stutter::off, Filter::on> (carried, written);
        else
            run.render<numChannels, Stutter::off, Filter::off> (carried, written);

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
        return numFrames;
    }

    return index;
}

template int SampleVoice::renderExitingFrames<0> (const BlockContext&, int, int);
template int SampleVoice::renderExitingFrames<1> (const BlockContext&, int, int);
template int SampleVoice::renderExitingFrames<2> (const BlockContext&, int, int);
