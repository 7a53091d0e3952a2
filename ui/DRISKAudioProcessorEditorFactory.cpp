#include "engine/processor/DRISKAudioProcessor.h"

// The processor's editor lives with the user interface, so that the engine library never
// depends on it. Until the program's own editor exists, the framework's generic one serves.
juce::AudioProcessorEditor* DRISKAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
