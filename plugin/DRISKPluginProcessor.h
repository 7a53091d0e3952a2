#pragma once

#include "engine/processor/DRISKAudioProcessor.h"

/** The processor a host loads: the engine's processor with the editor. The engine alone knows
    nothing of the user interface, so that it links (in its tests and benchmarks) without it;
    this is where the two are joined. Name, buses, parameters, saved state and sound are the
    engine's. */
class DRISKPluginProcessor final : public DRISKAudioProcessor
{
public:
    DRISKPluginProcessor() = default;

    /** Message thread. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DRISKPluginProcessor)
};
