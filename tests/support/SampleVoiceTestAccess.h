/*
 * Gives tests and benchmarks references to a SampleVoice's private fields, so a test can set an
 * exact state or read one that no public method exposes. Each accessor is a template on the voice
 * type, so `auto&` deduces a const reference for a const voice and a mutable one otherwise, all
 * from one definition. A write through a reference changes the voice directly, with none of the
 * checks the voice's own methods make, so whatever state a test builds is the state the voice then
 * renders. referenceRender reads and writes its per-sample state through these accessors.
 */
#pragma once

#include "engine/voice/SampleVoice.h"

/** The one door of tests and benchmarks into a voice's private fields: each function returns
    a reference to the field (const for a const voice), so that a test can set up an exact
    state (a position near the end, a glide half done, an exit under way) or check one that no
    engine reads. Production code never includes this. */
struct SampleVoiceTestAccess
{
    /* Left non-null by a test, it decides which SampleEntry referenceRender reads; referenceRender
       sets it to null once the voice ends. */
    template <typename Voice>
    static auto& sample (Voice& voice) noexcept
    {
        return voice.sample;
    }
    template <typename Voice>
    static auto& active (Voice& voice) noexcept
    {
        return voice.active;
    }
    template <typename Voice>
    static auto& looping (Voice& voice) noexcept
    {
        return voice.looping;
    }
    template <typename Voice>
    static auto& owner (Voice& voice) noexcept
    {
        return voice.owner;
    }
    template <typename Voice>
    static auto& startOrder (Voice& voice) noexcept
    {
        return voice.startOrder;
    }
    template <typename Voice>
    static auto& readPosition (Voice& voice) noexcept
    {
        /* referenceRender adds the pitch ratio to this after each output sample and wraps it with
           fmod when looping or exiting. */
        return voice.readPosition;
    }
    template <typename Voice>
    static auto& semitones (Voice& voice) noexcept
    {
        return voice.semitones;
    }
    template <typename Voice>
    static auto& sampleRate (Voice& voice) noexcept
    {
        return voice.sampleRate;
    }
    template <typename Voice>
    static auto& glideType (Voice& voice) noexcept
    {
        return voice.glideType;
    }
    template <typename Voice>
    static auto& glideTime (Voice& voice) noexcept
    {
        return voice.glideTime;
    }
    template <typename Voice>
    static auto& glideStartPitch (Voice& voice) noexcept
    {
        return voice.glideStartPitch;
    }
    template <typename Voice>
    static auto& glideTargetPitch (Voice& voice) noexcept
    {
        return voice.glideTargetPitch;
    }
    template <typename Voice>
    static auto& glideProgress (Voice& voice) noexcept
    {
        /* referenceRender moves this toward 1 by glideIncrement each sample and never past 1. */
        return voice.glideProgress;
    }
    template <typename Voice>
    static auto& glideIncrement (Voice& voice) noexcept
    {
        return voice.glideIncrement;
    }
    template <typename Voice>
    static auto& scaleNotes (Voice& voice) noexcept
    {
        return voice.scaleNotes;
    }
    template <typename Voice>
    static auto& gain (Voice& voice) noexcept
    {
        return voice.gain;
    }
    template <typename Voice>
    static auto& volume (Voice& voice) noexcept
    {
        return voice.volume;
    }
    template <typename Voice>
    static auto& state (Voice& voice) noexcept
    {
        return voice.state;
    }
    template <typename Voice>
    static auto& fadeInTime (Voice& voice) noexcept
    {
        return voice.fadeInTime;
    }
    template <typename Voice>
    static auto& exitEffects (Voice& voice) noexcept
    {
        /* Holds doppler, stutter and filter switches that referenceRender applies only while the
           state is Exiting. */
        return voice.exitEffects;
    }
    template <typename Voice>
    static auto& exitDuration (Voice& voice) noexcept
    {
        return voice.exitDuration;
    }
    template <typename Voice>
    static auto& exitProgress (Voice& voice) noexcept
    {
        /* Rises from 0 during an exit; at 1 or more referenceRender ends the voice. */
        return voice.exitProgress;
    }
    template <typename Voice>
    static auto& stutterSegment (Voice& voice) noexcept
    {
        /* The stutter stage, 0 to 4, whose change makes referenceRender restart the segment at the
           current read position. */
        return voice.stutterSegment;
    }
    template <typename Voice>
    static auto& segmentStart (Voice& voice) noexcept
    {
        return voice.segmentStart;
    }
    template <typename Voice>
    static auto& segmentLength (Voice& voice) noexcept
    {
        return voice.segmentLength;
    }
    template <typename Voice>
    static auto& filterCoefficient (Voice& voice) noexcept
    {
        return voice.filterCoefficient;
    }
    template <typename Voice>
    static auto& lowpassMemory (Voice& voice) noexcept
    {
        /* Indexed 0 and 1 in referenceRender: one filter memory per output channel, the second
           used when a mono source feeds two outputs. */
        return voice.lowpassMemory;
    }
    template <typename Voice>
    static auto& cutoff (Voice& voice) noexcept
    {
        return voice.cutoff;
    }
    template <typename Voice>
    static auto& dopplerBase (Voice& voice) noexcept
    {
        /* referenceRender raises this to the exit progress and multiplies the ratio by it. */
        return voice.dopplerBase;
    }
};
