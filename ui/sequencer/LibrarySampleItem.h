#pragma once

#include <juce_core/juce_core.h>

/** One sample of a folder as the sequencer's library popup lists it. */
struct LibrarySampleItem
{
    juce::String name; ///< the key exactly as samples_data.json writes it
    juce::File file;   ///< the audio file found for the key
    int pcCount = 0;   ///< length of the key's "pitch_classes" array, 0 without one
};
