/*
 * Renders a voice one output sample at a time, in a fixed order: pitch from the glide, ratio from
 * pitch and rates, glide step, gain step, exit or release or fade-in handling, end-of-sample
 * check, interpolated read, then the read-position advance. All state lives in the voice and is
 * reached through SampleVoiceTestAccess references, so after a call the voice holds the state that
 * a render by its own code should also leave. Each path that ends the voice clears its sample and
 * returns false at once, leaving the remaining output samples untouched.
 */
#pragma once

#include "tests/support/SampleVoiceTestAccess.h"

#include <algorithm>
#include <cmath>

/** Renders a voice by its per-sample rules, literally: pitch on the glide curve, the ratio as a
    float power of two, gain step, exit effects, end-of-sample check, linear interpolation and
    the read position plus the ratio, every sample. No shortcut: what the voice's fast paths must
    match bit for bit (SampleVoiceTest) and what they are measured against (VoiceRenderBench).
    Adds into `out` from its first sample; returns whether the voice is still active. */
inline bool referenceRender (SampleVoice& voice, juce::AudioBuffer<float>& out)
{
    /* References rather than copies: each write below changes the voice itself. */
    auto& active = SampleVoiceTestAccess::active (voice);
    auto& sample = SampleVoiceTestAccess::sample (voice);
    auto& looping = SampleVoiceTestAccess::looping (voice);
    auto& readPosition = SampleVoiceTestAccess::readPosition (voice);
    auto& sampleRate = SampleVoiceTestAccess::sampleRate (voice);
    auto& glideType = SampleVoiceTestAccess::glideType (voice);
    auto& glideProgress = SampleVoiceTestAccess::glideProgress (voice);
    auto& glideIncrement = SampleVoiceTestAccess::glideIncrement (voice);
    auto& gain = SampleVoiceTestAccess::gain (voice);
    auto& state = SampleVoiceTestAccess::state (voice);
    auto& exitEffects = SampleVoiceTestAccess::exitEffects (voice);
    auto& exitDuration = SampleVoiceTestAccess::exitDuration (voice);
    auto& exitProgress = SampleVoiceTestAccess::exitProgress (voice);
    auto& stutterSegment = SampleVoiceTestAccess::stutterSegment (voice);
    auto& segmentStart = SampleVoiceTestAccess::segmentStart (voice);
    auto& segmentLength = SampleVoiceTestAccess::segmentLength (voice);
    auto& filterCoefficient = SampleVoiceTestAccess::filterCoefficient (voice);
    auto& lowpassMemory = SampleVoiceTestAccess::lowpassMemory (voice);
    auto& cutoff = SampleVoiceTestAccess::cutoff (voice);
    auto& dopplerBase = SampleVoiceTestAccess::dopplerBase (voice);

    /* Nothing is written for an inactive voice or one without audio. */
    if (! active || sample == nullptr || ! sample->hasAudio())
        return false;

    const auto& audio = sample->audio;
    const int length = sample->getLength();
    /* At most two channels are rendered; a mono source into a stereo output is written to the
       second channel further down. */
    const int channels = std::min ({ audio.getNumChannels(), out.getNumChannels(), 2 });
    /* Segment lengths in seconds for stutter stages 0 to 4, each half the one before. */
    const double segmentSeconds[] = { 0.1, 0.05, 0.025, 0.012, 0.006 };

    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const double p = voice.currentGlidePitch();
        /* Glide types 3 and 4 step through whole semitones: a pitch of 7.4 rounds to 7, giving
           about 1.498, while 12 gives exactly 2. */
        float ratio = (glideType == 3 || glideType == 4) ? (float) std::pow (2.0, std::round (p) / 12.0)
                                                         : (float) std::pow (2.0, p / 12.0);
        /* A 1000 Hz source played at 48000 Hz scales the ratio by about 0.0208. */
        if (sample->sourceRate > 0.0 && sampleRate > 0.0)
            ratio *= (float) (sample->sourceRate / sampleRate);

        /* Advanced after the pitch is read, so the first sample uses the starting progress. */
        if (glideProgress < 1.0)
            glideProgress = std::min (glideProgress + glideIncrement, 1.0);

        const float g = gain.getNextValue();
        const bool exiting = state == VoiceState::Exiting;

        if (exiting)
        {
            /* Reaches 1 after sampleRate times exitDuration samples, for example 4800 samples at
               48000 Hz with 0.1 s; that sample ends the voice unwritten. */
            exitProgress += 1.0f / ((float) sampleRate * exitDuration);
            if (exitProgress >= 1.0f)
                return active = false, sample = nullptr, false;

            const float e = exitProgress;
            if (exitEffects.doppler)
                ratio *= std::pow (dopplerBase, e);
            if (exitEffects.stutter)
            {
                /* The exit progress picks the stage: 0.45 gives stage 2, a 0.025 s segment; the
                   cap keeps progress near 1 at stage 4. */
                const int k = std::min ((int) (e * 5.0f), 4);
                if (k != stutterSegment)
                {
                    segmentStart = readPosition;
                    stutterSegment = k;
                    segmentLength = sampleRate * segmentSeconds[k];
                }
                /* Jumps back to the segment's start whenever the read position has run a whole
                   segment past it. */
                if (readPosition - segmentStart >= segmentLength)
                    readPosition = segmentStart;
            }
            if (exitEffects.filter)
            {
                /* Cutoff falls from 20000 Hz at progress 0 toward 200 Hz at progress 1, and the
                   one-pole coefficient follows it. */
                cutoff = 20000.0f * std::pow (0.01f, e);
                filterCoefficient = std::exp (-2.0f * juce::MathConstants<float>::pi * cutoff / (float) sampleRate);
            }
        }
        else if (state == VoiceState::Releasing && ! gain.isSmoothing())
        {
            /* A release ends once the gain has finished moving to its target. */
            return active = false, sample = nullptr, false;
        }
        else if (state == VoiceState::FadingIn && ! gain.isSmoothing())
        {
            /* A fade-in becomes Playing once the gain has reached its target. */
            state = VoiceState::Playing;
        }

        int k = (int) readPosition;
        /* Interpolation needs index k + 1, so reaching the last index ends a plain voice; a
           looping or exiting one wraps instead. With length 100 and position 99.5, k stays 99 and
           n becomes 0, blending the last and first samples. */
        if (k >= length - 1)
        {
            if (! looping && ! exiting)
                return active = false, sample = nullptr, false;
            readPosition = std::fmod (readPosition, (double) length);
            k = (int) readPosition;
            /* Keeps the index valid if fmod leaves a negative position. */
            if (k < 0)
                k = 0;
        }

        const int n = (k + 1) % length;
        const float f = (float) (readPosition - k);
        const bool filtering = exiting && exitEffects.filter;

        auto write = [&] (int sourceChannel, int memory, int outChannel) {
            const float* s = audio.getReadPointer (sourceChannel);
            /* Linear interpolation: values 2 and 4 with a fraction of 0.25 give 2.5. */
            float x = s[k] + (s[n] - s[k]) * f;
            if (filtering)
            {
                /* One-pole lowpass: a coefficient near 0 passes the input, one near 1 mostly holds
                   the previous output. */
                x = (1.0f - filterCoefficient) * x + filterCoefficient * lowpassMemory[memory];
                lowpassMemory[memory] = x;
            }
            /* Adds to what the buffer already holds, so several voices can mix into one buffer. */
            out.getWritePointer (outChannel)[i] += g * x;
        };

        for (int c = 0; c < channels; ++c)
            write (c, c, c);
        if (channels == 1 && out.getNumChannels() > 1)
            write (0, 1, 1);

        /* Advanced only after the sample is written, so the first output reads the starting
           position. */
        readPosition += (double) ratio;
    }

    /* Still true here: each path that ends the voice returns above. */
    return active;
}
