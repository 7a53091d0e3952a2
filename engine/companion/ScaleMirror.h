#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The companion's scale and chord as a processor last took them over, with its sync switch:
    one consistent set, as `DRISKAudioProcessor::getScaleMirror` hands it to the editor. */
struct ScaleMirror
{
    int rootPitchClass = 0;
    int scaleType = 1;
    int chordRoot = 0;
    uint16_t chordMask = 0;
    juce::String chordName;
    bool syncEnabled = true;
};
