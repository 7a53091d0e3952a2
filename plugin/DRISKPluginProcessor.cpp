/*
 * Creates the editor for the engine's processor on request, and gives the host its entry point,
 * which makes a new processor.
 */
#include "plugin/DRISKPluginProcessor.h"

#include "ui/DRISKAudioProcessorEditor.h"

juce::AudioProcessorEditor* DRISKPluginProcessor::createEditor()
{
    return new DRISKAudioProcessorEditor (*this);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DRISKPluginProcessor();
}
