#pragma once

#include "engine/sequencer/SequencerEvent.h"
#include "engine/tuning/PitchClassList.h"

#include <juce_core/juce_core.h>

#include <memory>

/** One row of the active samples list: an event of the sequencer that names a sample. */
struct ActiveSampleItem
{
    juce::String sampleName;
    juce::String folderKey;              ///< empty when the library does not hold the sample
    int eventIndex = -1;                 ///< index in the engine's event list at the last rebuild
    PitchClassList pitchClasses;         ///< empty when the library does not hold the sample
    int transposition = 0;               ///< semitones
    bool outsideLoop = false;            ///< starts at or past the loop end: the engine does not play it
    std::weak_ptr<SequencerEvent> event; ///< the event itself, whatever its index becomes
};
