#pragma once

#include "engine/library/DecodedAudioBudget.h"
#include "engine/tuning/PitchClassList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

/** One loaded sample, decoded whole. Immutable once the library has published it: voices and
    the user interface hold plain pointers to it, and the library keeps it alive as described
    in docs/threading.md (generations). */
struct SampleEntry
{
    juce::String name;              ///< file name without extension; unique across the library
    juce::String folder;            ///< folder key it was loaded under
    PitchClassList pitchClasses;    ///< in metadata order; may be empty (fits everything at 0)
    juce::AudioBuffer<float> audio; ///< numChannels x length
    double sourceRate = 44100.0;
    int numChannels = 2;
    std::vector<float> peaks;              ///< 200-value overview; empty for an empty file
    uint32_t generation = 0;               ///< library generation the entry belongs to
    DecodedAudioBudget::Share budgetShare; ///< the audio's bytes, given back when the entry is freed

    int getLength() const noexcept { return audio.getNumSamples(); }
    bool hasAudio() const noexcept { return audio.getNumChannels() > 0 && audio.getNumSamples() > 0; }
};
