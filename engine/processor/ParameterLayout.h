#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The 123 automatable parameters, in the order the host lists them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The 129 items of an emitter's MIDI-note choice: "Off", then "0 (C-2)" .. "127 (G8)". */
juce::StringArray makeMidiNoteItems();
