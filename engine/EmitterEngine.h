#pragma once

#include "PitchClassList.h"
#include "SampleLibrary.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Eight emitters that spawn particles on the host's tempo grid and on MIDI notes.
    (Skeleton: renders silence until the emitter work lands.) */
class EmitterEngine
{
public:
    explicit EmitterEngine (SampleLibrary* libraryToUse) : library (libraryToUse) {}

    /** Audio thread (or while no block runs). */
    void prepare (double sampleRate, int blockSize) { juce::ignoreUnused (sampleRate, blockSize); }

    /** Audio thread: one block; adds the particles into the buffer. */
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, double bpm, bool hostPlaying)
    {
        juce::ignoreUnused (buffer, midi, bpm, hostPlaying);
    }

    void releaseAllVoices() {}
    void setKeyNotes (const PitchClassList&) {}
    void setChordNotes (const PitchClassList&) {}

private:
    SampleLibrary* library;
};
