#pragma once

#include "engine/processor/DRISKAudioProcessor.h"

/** Sets a parameter to a plain value the way a host's automation does: the listeners run at
    once, on the calling thread. False when no parameter has that identifier. */
inline bool setParameterValue (DRISKAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    return true;
}
