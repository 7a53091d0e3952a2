#pragma once

#include "PitchClassList.h"
#include "SampleLibrary.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Twelve pads that loop or iterate through a folder. (Skeleton until the looper work lands.) */
class LooperEngine
{
public:
    explicit LooperEngine (SampleLibrary* libraryToUse) : library (libraryToUse) {}

    void prepare (double sampleRate, int blockSize) { juce::ignoreUnused (sampleRate, blockSize); }
    void render (juce::AudioBuffer<float>& buffer) { juce::ignoreUnused (buffer); }
    void silenceAllVoices() {}
    void setKeyNotes (const PitchClassList&) {}
    void setChordNotes (const PitchClassList&) {}

private:
    SampleLibrary* library;
};
