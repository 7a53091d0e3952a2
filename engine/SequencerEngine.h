#pragma once

#include "PitchClassList.h"
#include "SampleLibrary.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** A looping timeline of sample events on its own clock. (Skeleton until the sequencer work lands.) */
class SequencerEngine
{
public:
    explicit SequencerEngine (SampleLibrary* libraryToUse) : library (libraryToUse) {}
    ~SequencerEngine() { stop(); }

    void prepare (double sampleRate, int blockSize) { juce::ignoreUnused (sampleRate, blockSize); }
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { juce::ignoreUnused (buffer, midi); }
    void releaseAllVoices() {}
    void stop() {}
    void setMidiOutput (bool shouldSend) { midiOut.store (shouldSend); }
    void setKeyNotes (const PitchClassList&) {}
    void setChordNotes (const PitchClassList&) {}

private:
    SampleLibrary* library;
    std::atomic<bool> midiOut { false };
};
