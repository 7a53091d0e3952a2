/*
 * Holds a header-only reference renderer that writes the voice's playback state back into the
 * SampleVoice as it goes, so later calls continue from where it stopped.
 */
#pragma once

#include "engine/voice/SampleVoice.h"

#include <algorithm>
#include <cmath>

/** Renders a voice by its per-sample rules, literally: pitch on the glide curve, the ratio as a
    float power of two, gain step, exit effects, end-of-sample check, linear interpolation and
    the read position plus the ratio, every sample. No shortcut: what the voice's fast paths must
    match bit for bit (SampleVoiceTest) and what they are measured against (VoiceRenderBench).
    Adds into `out` from its first sample; returns whether the voice is still active. */
inline bool referenceRender (SampleVoice& v, juce::AudioBuffer<float>& out)
{
    if (!v.active || v.sample == nullptr || !v.sample->hasAudio())
        return false;

    const auto& audio = v.sample->audio;
    const int length = v.sample->getLength();
    /* At most two channels are rendered, and never more than both the sample and the output buffer
       have. */
    const int channels = std::min ({ audio.getNumChannels(), out.getNumChannels(), 2 });
    /* Stutter segment lengths for the five exit bands, shrinking from 100 ms down to 6 ms. */
    const double segmentSeconds[] = { 0.1, 0.05, 0.025, 0.012, 0.006 };

    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const double p = v.currentGlidePitch();
        /* Glide types 3 and 4 snap pitch to whole semitones first: for example p = 6.4 rounds to
           6, giving a ratio of 2^(6/12) ≈ 1.414. */
        float ratio = (v.glideType == 3 || v.glideType == 4) ? (float) std::pow (2.0, std::round (p) / 12.0)
                                                             : (float) std::pow (2.0, p / 12.0);
        /* Corrects for the rate difference: a 48 kHz sample played at 44.1 kHz scales the ratio by
           about 1.088. */
        if (v.sample->sourceRate > 0.0 && v.sampleRate > 0.0)
            ratio *= (float) (v.sample->sourceRate / v.sampleRate);

        /* Pitch is read before the glide advances, so each sample uses the progress left by the
           previous sample. */
        if (v.glideProgress < 1.0)
            v.glideProgress = std::min (v.glideProgress + v.glideIncrement, 1.0);

        const float g = v.gain.getNextValue();
        const bool exiting = v.state == VoiceState::Exiting;

        if (exiting)
        {
            /* Progress rises by 1/(rate × duration) per sample: at 48 kHz with a duration of 0.5,
               it reaches 1 after 24000 samples. */
            v.exitProgress += 1.0f / ((float) v.sampleRate * v.exitDuration);
            if (v.exitProgress >= 1.0f)
                return v.active = false, v.sample = nullptr, false;

            const float e = v.exitProgress;
            if (v.exitEffects.doppler)
                ratio *= std::pow (v.dopplerBase, e);
            if (v.exitEffects.stutter)
            {
                /* Exit progress splits into five equal bands: e = 0.45 picks band 2 (25 ms), and
                   the min keeps e = 1 in band 4. */
                const int k = std::min ((int) (e * 5.0f), 4);
                if (k != v.stutterSegment)
                {
                    /* Entering a new band restarts the repeated segment at the current read
                       position. */
                    v.segmentStart = v.readPosition;
                    v.stutterSegment = k;
                    v.segmentLength = v.sampleRate * segmentSeconds[k];
                }
                /* Once a segment's length has been read, playback jumps back to its start and
                   repeats it. */
                if (v.readPosition - v.segmentStart >= v.segmentLength)
                    v.readPosition = v.segmentStart;
            }
            if (v.exitEffects.filter)
            {
                /* Cutoff falls exponentially from 20 kHz at e = 0 to 200 Hz at e = 1, and the
                   one-pole coefficient follows it. */
                v.cutoff = 20000.0f * std::pow (0.01f, e);
                v.filterCoefficient =
                    std::exp (-2.0f * juce::MathConstants<float>::pi * v.cutoff / (float) v.sampleRate);
            }
        }
        else if (v.state == VoiceState::Releasing && !v.gain.isSmoothing())
        {
            /* A releasing voice ends as soon as its gain ramp has finished. */
            return v.active = false, v.sample = nullptr, false;
        }
        else if (v.state == VoiceState::FadingIn && !v.gain.isSmoothing())
        {
            v.state = VoiceState::Playing;
        }

        int k = (int) v.readPosition;
        /* A one-shot voice stops at its last frame, so it never interpolates across the wrap to
           frame 0. */
        if (k >= length - 1)
        {
            /* Exiting voices wrap even when not looping, so the exit effects can run to their end. */
            if (!v.looping && !exiting)
                return v.active = false, v.sample = nullptr, false;
            /* Wraps by the whole length: position 1000.5 in a 1000-frame sample becomes 0.5. */
            v.readPosition = std::fmod (v.readPosition, (double) length);
            k = (int) v.readPosition;
            if (k < 0)
                k = 0;
        }

        /* After the wrap, k can still be the last frame (999.5 of 1000), so n wraps to frame 0. */
        const int n = (k + 1) % length;
        const float f = (float) (v.readPosition - k);
        const bool filtering = exiting && v.exitEffects.filter;

        /* Interpolates linearly between k and n, optionally low-passes the result using that
           output's filter memory, and adds it in scaled by the gain. */
        auto write = [&] (int sourceChannel, int memory, int outChannel) {
            const float* s = audio.getReadPointer (sourceChannel);
            float x = s[k] + (s[n] - s[k]) * f;
            if (filtering)
            {
                x = (1.0f - v.filterCoefficient) * x + v.filterCoefficient * v.lowpassMemory[memory];
                v.lowpassMemory[memory] = x;
            }
            out.getWritePointer (outChannel)[i] += g * x;
        };

        for (int c = 0; c < channels; ++c)
            write (c, c, c);
        /* A mono source also fills the second output channel, using filter memory slot 1 for it. */
        if (channels == 1 && out.getNumChannels() > 1)
            write (0, 1, 1);

        /* The position advances only after every channel has been read, so all channels share one
           position per sample. */
        v.readPosition += (double) ratio;
    }

    return v.active;
}
