/*
 * Builds small SampleEntry objects in memory for voice and pool tests, with no file or library
 * involved. makeTestSample copies the given channel values and fills in the metadata; the constant
 * and ramp helpers build their values and pass them to it.
 */
#pragma once

#include "engine/library/SampleEntry.h"

#include <memory>
#include <vector>

/** Tiny in-memory samples for the voice and pool tests. */
inline std::unique_ptr<SampleEntry> makeTestSample (const std::vector<std::vector<float>>& channels,
                                                    double sourceRate = 1000.0, const juce::String& name = "test",
                                                    PitchClassList pitchClasses = {}, uint32_t generation = 0)
{
    auto entry = std::make_unique<SampleEntry>();
    const int numChannels = (int) channels.size();
    /* The first channel sets the length for all channels, so every channel must hold at least that
       many values. */
    const int length = numChannels > 0 ? (int) channels[0].size() : 0;

    entry->audio.setSize (numChannels, length);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            entry->audio.setSample (c, i, channels[(size_t) c][(size_t) i]);

    entry->name = name;
    entry->sourceRate = sourceRate;
    entry->numChannels = numChannels;
    entry->pitchClasses = pitchClasses;
    entry->generation = generation;
    return entry;
}

/** A mono sample holding one value throughout. */
inline std::unique_ptr<SampleEntry> makeConstantSample (float value, int length, double sourceRate = 1000.0,
                                                        const juce::String& name = "constant",
                                                        PitchClassList pitchClasses = {}, uint32_t generation = 0)
{
    /* One channel of the given length, every value equal. */
    return makeTestSample ({ std::vector<float> ((size_t) length, value) }, sourceRate, name, pitchClasses, generation);
}

/** A mono sample whose value at index k is k, so the output shows the read position. */
inline std::unique_ptr<SampleEntry> makeRampSample (int length, double sourceRate = 1000.0)
{
    std::vector<float> values ((size_t) length);
    for (int k = 0; k < length; ++k)
        values[(size_t) k] = (float) k;
    /* Interpolation keeps the ramp exact: reading at position 2.5 gives 2.5, so the output equals
       the read position. */
    return makeTestSample ({ values }, sourceRate, "ramp");
}
