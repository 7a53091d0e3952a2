#include "engine/voice/SampleVoiceRendering.h"

#include <cmath>
#include <limits>

using namespace perSampleRule;
using sampleVoiceRendering::twoPiF;

// The per-sample rule followed literally: pitch, glide, gain, state and exit effects are all
// evaluated for every frame. Takes whatever the faster paths do not. Hands back to the caller once the pitch has become steady.
int SampleVoice::renderPerSampleRule (const BlockContext& context, int index, int numFrames)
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

    for (; index < numFrames; ++index)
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
        if (! (pitchKey == lastPitchKey))
        {
            lastPitchKey = pitchKey;
            lastPitchRatio = (float) std::pow (2.0, pitchKey / 12.0);
        }

        float step = lastPitchRatio;
        step *= context.rateCorrection;

        if (glideProgress < 1.0)
            glideProgress = std::min (glideProgress + glideIncrement, 1.0);

        const float g = gain.getNextValue();
        bool filtering = false;

        switch (state)
        {
            case VoiceState::Exiting:
            {
                exitProgress += context.exitIncrement;
                if (exitProgress >= 1.0f)
                {
                    end();
                    return numFrames;
                }

                const float e = exitProgress;

                if (exitEffects.doppler)
                    step *= std::pow (dopplerBase, e);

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
                if (! gain.isSmoothing())
                {
                    end();
                    return numFrames;
                }
                break;

            case VoiceState::FadingIn:
                if (! gain.isSmoothing())
                    state = VoiceState::Playing;
                break;

            case VoiceState::Playing:
                break;
        }

        if ((int) readPosition >= length - 1 && ! looping && state != VoiceState::Exiting)
        {
            end();
            return numFrames;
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

        readPosition += (double) step;
    }

    return index;
}
